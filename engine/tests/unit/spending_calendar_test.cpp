/*
 * Checks the date arithmetic behind recurring items and the writing of CSV rows. Text is parsed
 * into Day values, a Schedule combines a start day, a frequency, an interval and an optional end,
 * and the results are formatted back to text so that failures are readable. The last test covers
 * CSV quoting alone.
 */
#include <gtest/gtest.h>

#include "spending/calendar.hpp"
#include "spending/csv.hpp"

namespace brevant::engine::spending {
namespace {

// Dereferences the parse result unchecked, so it is only for text known to be a valid day.
Day day(const char* text) {
    return *parse_day(text);
}

std::vector<std::string> texts(const std::vector<Day>& days) {
    std::vector<std::string> out;
    for (const auto d : days) out.push_back(format_day(d));
    return out;
}

TEST(SpendingCalendar, DaysAndMonthsParseOnlyInTheirExactForm) {
    for (const char* good : {"2024-02-29", "1999-12-31", "2024-01-01"})
        EXPECT_EQ(format_day(day(good)), good);
    // 2023 is no leap year, so its 29 February is refused; short fields and trailing text fail as
    // well.
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-1-01", "24-01-01", "2024/01/01",
                            "2024-01-01T00:00", ""})
        EXPECT_FALSE(parse_day(bad)) << bad;
    EXPECT_TRUE(parse_month("2024-05"));
    EXPECT_FALSE(parse_month("2024-5"));
    EXPECT_FALSE(parse_month("2024-00"));
    EXPECT_EQ(format_day(last_day(*parse_month("2024-02"))), "2024-02-29");
}

TEST(SpendingCalendar, MonthlyItemsClampToTheStartDayEachTime) {
    // Days are counted from the start, not from the previous result. The 31st becomes 29 February
    // but returns to 31 March; stepping on from the clamped day would give 29 March.
    const Schedule monthly{day("2024-01-31"), Frequency::Month, 1, std::nullopt};
    EXPECT_EQ(texts(occurrences_between(monthly, day("2024-01-01"), day("2024-05-31"))),
              (std::vector<std::string>{"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30",
                                        "2024-05-31"}));
    const Schedule yearly{day("2024-02-29"), Frequency::Year, 1, std::nullopt};
    // Occurrence 0 is the start itself, so 1 is a year later and 4 reaches the next leap year.
    EXPECT_EQ(format_day(occurrence(yearly, 1)), "2025-02-28");
    EXPECT_EQ(format_day(occurrence(yearly, 4)), "2028-02-29");
}

TEST(SpendingCalendar, IntervalsBelowOneCountAsOne) {
    for (const int interval : {0, -3, 1}) {
        const Schedule weekly{day("2024-01-01"), Frequency::Week, interval, std::nullopt};
        EXPECT_EQ(format_day(occurrence(weekly, 2)), "2024-01-15") << interval;
    }
    const Schedule every_other{day("2024-01-01"), Frequency::Day, 2, std::nullopt};
    // Three steps of two days: 1 + 6 gives 7 January.
    EXPECT_EQ(format_day(occurrence(every_other, 3)), "2024-01-07");
}

TEST(SpendingCalendar, NextOccurrenceStopsAtTheEnd) {
    const Schedule ended{day("2024-01-10"), Frequency::Month, 1, day("2024-03-01")};
    EXPECT_EQ(format_day(*next_occurrence(ended, day("2024-01-11"))), "2024-02-10");
    // The next monthly day would be 10 March, which lies after the end of 1 March.
    EXPECT_FALSE(next_occurrence(ended, day("2024-02-11")));
    EXPECT_EQ(texts(occurrences_between(ended, day("2024-01-01"), day("2024-12-31"))),
              (std::vector<std::string>{"2024-01-10", "2024-02-10"}));
}

TEST(SpendingCsv, QuotesOnlyWhatNeedsQuoting) {
    std::string out;
    // A quote inside a field is doubled, and the empty last field still leaves its comma before
    // the line end.
    append_csv_row(out, {"plain", "a,b", "say \"hi\"", "two\nlines", "cr\r", ""});
    EXPECT_EQ(out, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\",\r\n");
}

}  // namespace
}  // namespace brevant::engine::spending
