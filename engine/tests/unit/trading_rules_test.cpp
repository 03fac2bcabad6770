/*
 * Checks the exact text that percentages, times and JSON amounts take, by comparing whole strings.
 * Decimals come from text through dec or from millionths through from_micros. A JsonRows writer
 * takes its fields between begin_row and end_row, and finish then closes the array.
 */
#include "trading/trading_rules.hpp"

#include <gtest/gtest.h>

#include "trading/json_rows.hpp"

namespace brevant::engine::trading {
namespace {

using trading_history::Decimal;

// The text must parse as a number, because the result is dereferenced unchecked.
Decimal dec(std::string_view text) {
    return *trading_history::report_number(text);
}

TEST(TradingRules, PercentRoundsHalfAwayFromZeroToTwoDecimals) {
    // 433.75 of 5000 is 8.675 %, a tie that moves away from zero to 8.68 or -8.68. A result of
    // -0.004 % loses its minus sign, and a whole of zero gives 0.00.
    struct Case {
        const char *part, *whole, *text;
    } cases[] = {
        {"433.75", "5000", "8.68"}, {"-433.75", "5000", "-8.68"}, {"1", "3", "33.33"},
        {"2", "3", "66.67"},        {"0", "100", "0.00"},         {"5", "0", "0.00"},
        {"0.00005", "1", "0.01"},   {"-0.00004", "1", "0.00"},    {"250", "100", "250.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_text(dec(c.part), dec(c.whole)), c.text) << c.part << " / " << c.whole;
}

TEST(TradingRules, WallTimesAreCheckedAndNormalised) {
    EXPECT_EQ(wall_time("2026-12-21T07:05:09"), "2026-12-21T07:05:09");
    EXPECT_EQ(wall_time("2026-12-21"), "2026-12-21T00:00:00");
    EXPECT_EQ(wall_time("2026-12-21 07:05"), "2026-12-21T07:05:00");
    EXPECT_FALSE(wall_time("yesterday"));
    EXPECT_FALSE(wall_time("2026-13-40"));
    EXPECT_EQ(next_day("2026-12-31"), "2027-01-01");
    EXPECT_EQ(days_before("2024-03-01", 1), "2024-02-29");
}

TEST(JsonRows, WritesAmountsLikeDecimalTextAndEscapesTexts) {
    JsonRows rows;
    rows.begin_row();
    rows.amount("A", Decimal::from_micros(-1'234'500).micros());
    rows.amount("B", std::int64_t{5});
    rows.amount("C", std::optional<std::int64_t>{});
    rows.text("D", "say \"hi\"\\\n");
    rows.integer("E", -7);
    rows.end_row();
    rows.begin_row();
    rows.amount("A", std::int64_t{0});
    rows.end_row();
    EXPECT_EQ(
        std::move(rows).finish(),
        R"([{"A":"-1.2345","B":"0.000005","C":null,"D":"say \"hi\"\\\u000a","E":-7},{"A":"0.00"}])");
    EXPECT_EQ(Decimal::from_micros(-1'234'500).to_string(2), "-1.2345");
    EXPECT_EQ(std::move(JsonRows()).finish(), "[]");
}

}  // namespace
}  // namespace brevant::engine::trading
