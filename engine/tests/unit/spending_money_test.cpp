/*
 * Checks the conversion of money between text, JSON and whole units of a ten-thousandth, and the
 * arithmetic on those units. Amounts stay integers, with halves rounded to the even neighbour
 * where digits are lost, and an optional result reports input that gives no amount. Rates are
 * Decimal values made of digits and a count of decimals.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "spending/money.hpp"

namespace brevant::engine::spending {
namespace {

TEST(SpendingMoney, TextIsReadExactlyAndRoundedHalfToEvenBeyondFourDecimals) {
    struct Case {
        const char* text;
        std::optional<Units> units;
    };
    // 0.00005 is half a unit and goes to 0, 0.00015 is 1.5 units and goes to 2, and 2.00025 is
    // 20002.5 units and goes to 20002. The last two rows mark the upper limit: a hundred billion
    // is accepted, one unit more is not.
    const Case cases[] = {
        {"12.5", 125000},
        {"0.0001", 1},
        {"-3", -30000},
        {"+7.25", 72500},
        {"0.00005", 0},
        {"0.00015", 2},
        {"0.000151", 2},
        {"2.00025", 20002},
        {"2.00035", 20004},
        {"-0.00015", -2},
        {"", std::nullopt},
        {"1e3", std::nullopt},
        {"1.2.3", std::nullopt},
        {".", std::nullopt},
        {"12,5", std::nullopt},
        {"100000000000", 1'000'000'000'000'000},
        {"100000000000.0001", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_money(c.text), c.units) << c.text;
}

TEST(SpendingMoney, JsonNumbersAreTheDecimalsTheyWereWrittenAs) {
    struct Case {
        const char* json;
        std::optional<Units> units;
    };
    const Case cases[] = {{"0.1", 1000},         {"12.35", 123500},       {"5", 50000},
                          {"\"9.99\"", 99900},   {"1e400", std::nullopt}, {"true", std::nullopt},
                          {"null", std::nullopt}};
    for (const auto& c : cases) {
        boost::system::error_code ec;
        auto v = boost::json::parse(c.json, ec);
        // The JSON parser may refuse a text before money_from_json sees it; that is right only for
        // a case that expects no amount.
        if (ec) {
            EXPECT_FALSE(c.units) << c.json;
            continue;
        }
        EXPECT_EQ(money_from_json(v), c.units) << c.json;
    }
}

TEST(SpendingMoney, FormatsWithAtLeastTwoDecimals) {
    EXPECT_EQ(format_money(125000), "12.50");
    EXPECT_EQ(format_money(1234), "0.1234");
    EXPECT_EQ(format_money(-30000), "-3.00");
    EXPECT_EQ(format_money(0), "0.00");
    // Ten units are 0.0010; zeros are dropped from the end, but never below two decimals.
    EXPECT_EQ(format_money(10), "0.001");
}

TEST(SpendingMoney, RatesMultiplyAndDivideWithTheSameRounding) {
    const Decimal mid{109, 2};                 // 1.09
    EXPECT_EQ(multiply(123500, mid), 134615);  // 12.35 × 1.09 = 13.4615
    EXPECT_EQ(divide(1090000, mid), 1000000);  // 109 ÷ 1.09 = 100
    // 3333.33 units round down, and 6666.67 in the next line round up.
    EXPECT_EQ(divide(10000, Decimal{3, 0}), 3333);
    EXPECT_EQ(divide(20000, Decimal{3, 0}), 6667);
    EXPECT_EQ(multiply(5, Decimal{5, 1}), 2);  // 2.5 units → 2 (even)
    EXPECT_EQ(multiply(7, Decimal{5, 1}), 4);  // 3.5 units → 4 (even)
    // A rate of zero gives no result, even for a multiplication.
    EXPECT_FALSE(multiply(1, Decimal{0, 0}));
}

TEST(SpendingMoney, PercentToOneDecimal) {
    EXPECT_EQ(percent_of(850000, 1000000), 85.0);
    EXPECT_EQ(percent_of(1, 3), 33.3);
    EXPECT_EQ(percent_of(2, 3), 66.7);
    // A share of zero has no value, so nothing is returned instead of a division by zero.
    EXPECT_FALSE(percent_of(5, 0));
}

}  // namespace
}  // namespace brevant::engine::spending
