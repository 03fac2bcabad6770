/*
 * Checks assemble_trends, which turns sums per month, kind and category into a JSON report for a
 * range of months. The report has a list of months with income, expense and savings rate, and a
 * list of categories with one amount per month. The sums are built in memory, so no database is
 * involved.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "spending/trends.hpp"

namespace brevant::engine::spending {
namespace {

namespace json = boost::json;
using std::chrono::year;
using std::chrono::year_month;

constexpr year_month kJan = year(2025) / 1, kMar = year(2025) / 3;

// Kind 1 is an expense and kind 2 an income. The fields these tests do not need stay empty.
TrendSum sum(std::string month, int kind, std::optional<std::int64_t> category, Units units) {
    return TrendSum{std::move(month), kind,         category, std::nullopt,
                    std::nullopt,     std::nullopt, units};
}

TEST(Trends, NoBookingsGiveNoMonths) {
    // Without sums the list of months is empty, although the range spans three months.
    const auto report = assemble_trends(kJan, kMar, {});
    EXPECT_TRUE(report.at("Months").as_array().empty());
    EXPECT_TRUE(report.at("Categories").as_array().empty());
}

TEST(Trends, EveryMonthOfTheRangeWithExactSumsAndSavingsRate) {
    // 0.1 + 0.2 in ten-thousandths stays exactly 0.30.
    const auto report = assemble_trends(
        kJan, kMar,
        {sum("2025-01", 2, 7, 30'000'000), sum("2025-01", 1, 3, 1'000), sum("2025-01", 1, 3, 2'000),
         sum("2025-03", 1, 4, 50'000), sum("2025-03", 1, std::nullopt, 10'000)});
    // January's rate is (30'000'000 - 3'000) / 30'000'000, or 99.99 percent, which rounds to
    // 100.0.
    const auto& months = report.at("Months").as_array();
    ASSERT_EQ(months.size(), 3u);
    EXPECT_EQ(months[0].at("Month").as_string(), "2025-01");
    EXPECT_EQ(months[0].at("Income").as_string(), "3000.00");
    EXPECT_EQ(months[0].at("Expense").as_string(), "0.30");
    EXPECT_DOUBLE_EQ(months[0].at("SavingsRate").as_double(), 100.0);  // 99.99 to one decimal
    // February has no sums but still gets an entry, so the months run without gaps.
    EXPECT_EQ(months[1].at("Month").as_string(), "2025-02");
    EXPECT_EQ(months[1].at("Expense").as_string(), "0.00");
    EXPECT_TRUE(months[1].at("SavingsRate").is_null());  // no income, no rate
    // 50'000 units with a category and 10'000 without one make 60'000, so uncategorised spending
    // counts in the total.
    EXPECT_EQ(months[2].at("Expense").as_string(), "6.00");

    const auto& categories = report.at("Categories").as_array();
    ASSERT_EQ(categories.size(), 4u);  // uncategorised, 3, 4 (expense), then 7 (income)
    EXPECT_TRUE(categories[0].at("CategoryId").is_null());
    EXPECT_EQ(categories[1].at("CategoryId").as_int64(), 3);
    // Amounts follow the order of the months, with zeros where the category has nothing.
    EXPECT_EQ(json::serialize(categories[1].at("Amounts")), R"(["0.30","0.00","0.00"])");
    EXPECT_EQ(categories[3].at("Kind").as_int64(), 2);
    EXPECT_EQ(json::serialize(categories[3].at("Amounts")), R"(["3000.00","0.00","0.00"])");
}

TEST(Trends, SpendingAboveIncomeGivesANegativeRate) {
    const auto report = assemble_trends(
        kJan, kJan, {sum("2025-01", 2, 1, 1'000'000), sum("2025-01", 1, 2, 1'500'000)});
    // 1'000'000 of income less 1'500'000 spent is -500'000, half the income, hence -50.
    EXPECT_DOUBLE_EQ(report.at("Months").as_array()[0].at("SavingsRate").as_double(), -50.0);
}

}  // namespace
}  // namespace brevant::engine::spending
