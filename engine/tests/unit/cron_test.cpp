/*
 * Tests the cron parser and the search for the next firing time. Expressions go through parse_cron
 * first, and the resulting schedule goes to next_fire together with a civil time, with no time
 * zone involved. Fixed cases pin down calendar edges and error texts, and a last test compares the
 * search with a slow scan over pseudo-random expressions. Times are compared as text, which makes
 * a failure readable.
 */
#include "jobs/cron.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace brevant::engine::jobs {
namespace {

std::string text(const CivilTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
}

TEST(Cron, NextFireTimes) {
    struct Case {
        const char* expression;
        CivilTime after;
        const char* next;
    };
    // The next time is strictly later than the given one: from 10:15:00 a five-minute schedule
    // gives 10:20:00, not 10:15:00. Days of the week count from Sunday as 1, so 2-6 equals
    // MON-FRI. A step inside a range starts at its first value, so JAN-MAR/2 means January and
    // March.
    const Case cases[] = {
        {"0 * * * * ?", {2026, 12, 21, 10, 15, 30}, "2026-12-21 10:16:00"},
        {"0 0/5 * * * ?", {2026, 12, 21, 10, 15, 0}, "2026-12-21 10:20:00"},
        {"0 0/15 * * * ?", {2026, 12, 21, 23, 59, 59}, "2026-12-22 00:00:00"},
        {"*/10 * * * * ?", {2026, 12, 21, 10, 15, 55}, "2026-12-21 10:16:00"},
        {"0 0 0 * * ?", {2026, 12, 31, 12, 0, 0}, "2027-01-01 00:00:00"},
        // 2026-12-25 is a Friday: the next weekday morning is Monday the 28th.
        {"0 0 9 ? * MON-FRI", {2026, 12, 25, 9, 0, 0}, "2026-12-28 09:00:00"},
        {"0 30 9 ? * 2-6", {2026, 12, 26, 0, 0, 0}, "2026-12-28 09:30:00"},
        {"0 0 12 ? * SUN,sat", {2026, 12, 21, 0, 0, 0}, "2026-12-26 12:00:00"},
        // Month ends: the 31st skips short months, the 29th of February waits for a leap year.
        {"0 0 0 31 * ?", {2027, 1, 31, 0, 0, 0}, "2027-03-31 00:00:00"},
        {"0 0 0 29 2 ?", {2027, 1, 1, 0, 0, 0}, "2028-02-29 00:00:00"},
        {"0 0 0 1 JAN-MAR/2 ?", {2027, 1, 1, 0, 0, 0}, "2027-03-01 00:00:00"},
        {"15,45 10-12 8 * * ?", {2026, 12, 21, 8, 10, 45}, "2026-12-21 08:11:15"},
        {"0 0 0 1 1 ? 2030", {2026, 12, 21, 0, 0, 0}, "2030-01-01 00:00:00"},
    };
    for (const auto& c : cases) {
        auto s = parse_cron(c.expression);
        ASSERT_TRUE(s) << c.expression << ": " << s.error();
        auto next = next_fire(*s, c.after);
        ASSERT_TRUE(next) << c.expression;
        EXPECT_EQ(text(*next), c.next) << c.expression;
    }
}

TEST(Cron, NeverFiringScheduleHasNoNextTime) {
    // The 30th of February parses, since each field is valid alone. The search must therefore give
    // up by itself instead of running on for ever.
    auto s = parse_cron("0 0 0 30 2 ?");
    ASSERT_TRUE(s);
    EXPECT_FALSE(next_fire(*s, {2026, 1, 1, 0, 0, 0}));
}

TEST(Cron, RefusesMalformedExpressions) {
    struct Case {
        const char* expression;
        const char* error;
    };
    // Messages name the field and quote its text as typed. A step of zero and a backward range are
    // refused rather than read as something else, and a day of month cannot be combined with a day
    // of week.
    const Case cases[] = {
        {"* * * * *",
         "A schedule has six fields: seconds, minutes, hours, day of month, month and day of "
         "week."},
        {"60 * * * * ?", "The seconds field \"60\" is not valid."},
        {"0 0 25 * * ?", "The hours field \"25\" is not valid."},
        {"0 0 0 ? FOO ?", "The month field \"FOO\" is not valid."},
        {"0 0/0 * * * ?", "The minutes field \"0/0\" is not valid."},
        {"0 5-1 * * * ?", "The minutes field \"5-1\" is not valid."},
        {"? * * * * ?",
         "\"?\" is only allowed for the day of month or the day of week, not the seconds field."},
        {"0 0 0 1 * MON", "Give either a day of month or a day of week, with \"?\" in the other."},
        {"0 0 0 L * ?", "The day of month field \"L\" is not valid."},
        {"0 0 0 1,,2 * ?", "The day of month field \"1,,2\" is not valid."},
    };
    for (const auto& c : cases) {
        auto s = parse_cron(c.expression);
        ASSERT_FALSE(s) << c.expression;
        EXPECT_EQ(s.error(), c.error) << c.expression;
    }
}

TEST(Cron, DayOfWeekAndMonthLengths) {
    // Sunday is 1 and Saturday 7, so Thursday 1 January 1970 gives 5. Below, 2100 is no leap year
    // because it divides by 100 but not by 400, while 2000 divides by both.
    EXPECT_EQ(day_of_week(1970, 1, 1), 5);
    EXPECT_EQ(day_of_week(2026, 12, 21), 2);
    EXPECT_EQ(day_of_week(2000, 2, 29), 3);
    EXPECT_EQ(days_in_month(2100, 2), 28);
    EXPECT_EQ(days_in_month(2000, 2), 29);
    EXPECT_EQ(days_in_month(2026, 4), 30);
}

}  // namespace
}  // namespace brevant::engine::jobs

namespace brevant::engine::jobs {
namespace {

// Minute by minute over the calendar: slow but plainly right, to hold the fast search against.
std::optional<CivilTime> brute_next(const CronSchedule& s, const CivilTime& after, int days) {
    // Starts at the beginning of the minute that holds the given time, because a later second of
    // that same minute may still match.
    const long long start = days_from_civil(after.year, after.month, after.day) * 86400 +
                            after.hour * 3600 + after.minute * 60;
    for (long long t = start; t < start + days * 86400LL; t += 60) {
        const auto c = civil_from_seconds(t);
        if (!s.months.test(c.month) || !s.hours.test(c.hour) || !s.minutes.test(c.minute)) continue;
        // The two day fields are checked separately, and a field marked as "any" is passed over.
        if (!s.any_day_of_month && !s.days_of_month.test(c.day)) continue;
        if (!s.any_day_of_week && !s.days_of_week.test(day_of_week(c.year, c.month, c.day)))
            continue;
        // Only the first minute is cut short, to keep the result strictly later. With 59 seconds
        // given, from is 60, the loop does not run and the search moves to the next minute.
        const int from = t == start ? after.second + 1 : 0;
        for (int sec = from; sec < 60; ++sec)
            if (s.seconds.test(sec))
                return CivilTime{c.year, c.month, c.day, c.hour, c.minute, sec};
    }
    return std::nullopt;
}

TEST(Cron, AgreesWithAMinuteByMinuteSearch) {
    const char* seconds[] = {"0", "*/15", "5,50"};
    const char* minutes[] = {"*", "0/5", "7", "10-20/3"};
    const char* hours[] = {"*", "9", "0/6", "22-23"};
    // Pairs of day of month and day of week. One side is "?" in each pair, as the parser refuses a
    // schedule that gives both.
    const char* days[][2] = {{"?", "*"},     {"*", "?"},       {"1", "?"},   {"31", "?"},
                             {"15-17", "?"}, {"?", "MON-FRI"}, {"?", "SUN"}, {"?", "6,7"}};
    const char* months[] = {"*", "2", "JAN-MAR", "*/4"};
    const CivilTime starts[] = {
        {2026, 12, 31, 23, 59, 59}, {2027, 2, 27, 8, 7, 0}, {2028, 2, 28, 21, 59, 50}};
    // The fixed seed makes the same 60 expressions on each run, so a failure can be repeated. The
    // multiplication wraps, which is well defined for unsigned numbers. The high bits are used
    // because the low bits of such a generator repeat after few steps.
    unsigned seed = 7;
    auto pick = [&seed](std::size_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 60; ++i) {
        const auto& d = days[pick(std::size(days))];
        const auto expression =
            fmt::format("{} {} {} {} {} {}", seconds[pick(std::size(seconds))],
                        minutes[pick(std::size(minutes))], hours[pick(std::size(hours))], d[0],
                        months[pick(std::size(months))], d[1]);
        auto s = parse_cron(expression);
        ASSERT_TRUE(s) << expression << ": " << s.error();
        const auto& after = starts[pick(std::size(starts))];
        const auto expected = brute_next(*s, after, 400);
        // Some combinations have no time within 400 days, such as the 31st in February, which
        // never comes. The scan cannot tell "never" from "later", so these are passed over.
        if (!expected) continue;
        const auto got = next_fire(*s, after);
        ASSERT_TRUE(got) << expression;
        EXPECT_EQ(text(*got), text(*expected)) << expression << " after " << text(after);
    }
}

}  // namespace
}  // namespace brevant::engine::jobs
