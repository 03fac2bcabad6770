/*
 * Converts days and months to and from text and works out the dates of a repeating schedule. The
 * parsers check length and dashes before they read digits, then let chrono reject dates that do
 * not exist. next_occurrence and occurrences_between step an index through occurrence, which
 * computes each date from the schedule's start and not from the date before it.
 */
#include "spending/calendar.hpp"

#include <fmt/format.h>

#include <ctime>

namespace brevant::engine::spending {

namespace chr = std::chrono;

namespace {

// Does not check bounds: the caller must have made sure that text reaches from + count. Signs and
// spaces are refused like letters.
std::optional<int> digits(std::string_view text, std::size_t from, std::size_t count) {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// Occurrences walked at most this far, so a daily item over centuries stays bounded.
constexpr long kMaxWalk = 200'000;

}  // namespace

std::optional<Day> parse_day(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    if (!y || !m || !d) return std::nullopt;
    // Building the date does not validate it; "2023-02-29" has the right shape and is turned away
    // by ok().
    const chr::year_month_day ymd{chr::year(*y), chr::month(*m), chr::day(*d)};
    if (!ymd.ok()) return std::nullopt;
    return Day(ymd);
}

std::optional<chr::year_month> parse_month(std::string_view text) {
    if (text.size() != 7 || text[4] != '-') return std::nullopt;
    auto y = digits(text, 0, 4), m = digits(text, 5, 2);
    if (!y || !m) return std::nullopt;
    const chr::year_month ym{chr::year(*y), chr::month(*m)};
    if (!ym.ok()) return std::nullopt;
    return ym;
}

std::string format_day(Day day) {
    const chr::year_month_day ymd(day);
    const int year = static_cast<int>(ymd.year());
    const auto month = static_cast<unsigned>(ymd.month());
    const auto d = static_cast<unsigned>(ymd.day());
    // The path below has room for exactly four year digits, so other years go through fmt.
    if (year < 0 || year > 9999) return fmt::format("{:04}-{:02}-{:02}", year, month, d);
    // Written by hand: a statement's hundred thousand rows each name their day.
    std::string out(10, '-');
    // Keeps the last decimal digit of v: for 2024 the divided values 2, 20, 202 and 2024 give 2,
    // 0, 2 and 4.
    const auto digit = [](unsigned v) { return static_cast<char>('0' + v % 10); };
    const auto y = static_cast<unsigned>(year);
    out[0] = digit(y / 1000);
    out[1] = digit(y / 100);
    out[2] = digit(y / 10);
    out[3] = digit(y);
    out[5] = digit(month / 10);
    out[6] = digit(month);
    out[8] = digit(d / 10);
    out[9] = digit(d);
    return out;
}

std::string format_month(chr::year_month month) {
    return fmt::format("{:04}-{:02}", static_cast<int>(month.year()),
                       static_cast<unsigned>(month.month()));
}

Day first_day(chr::year_month month) {
    return Day(month / chr::day(1));
}

Day last_day(chr::year_month month) {
    return Day(month / chr::last);
}

Day today_local() {
    const std::time_t now = std::time(nullptr);
    // tm counts years from 1900 and months from 0, hence the offsets below.
    std::tm local{};
    localtime_r(&now, &local);
    return Day(chr::year(local.tm_year + 1900) / chr::month(local.tm_mon + 1) /
               chr::day(local.tm_mday));
}

// A monthly schedule from 31 January 2023 gives 28 February for r = 1 and 31 March for r = 2.
// Stepping from the clamped February date instead would leave it on the 28th.
Day occurrence(const Schedule& s, long r) {
    const long k = static_cast<long>(std::max(1, s.interval)) * r;
    switch (s.frequency) {
        case Frequency::Day:
            return s.start + chr::days(k);
        case Frequency::Week:
            return s.start + chr::days(7 * k);
        case Frequency::Month:
        case Frequency::Year: {
            const long months = s.frequency == Frequency::Year ? 12 * k : k;
            const chr::year_month_day start(s.start);
            const chr::year_month ym =
                chr::year_month(start.year(), start.month()) + chr::months(months);
            const chr::year_month_day clamped{ym.year(), ym.month(),
                                              std::min(start.day(), (ym / chr::last).day())};
            return Day(clamped);
        }
    }
    return s.start;
}

// Dates rise with r, so the first one that reaches the day is the earliest. The result is also
// empty when the walk limit is reached first.
std::optional<Day> next_occurrence(const Schedule& s, Day day) {
    for (long r = 0; r < kMaxWalk; ++r) {
        const Day d = occurrence(s, r);
        if (s.end && d > *s.end) return std::nullopt;
        if (d >= day) return d;
    }
    return std::nullopt;
}

// The walk starts at the schedule's start even when from is much later, and those earlier dates
// count toward the walk limit.
std::vector<Day> occurrences_between(const Schedule& s, Day from, Day to) {
    const Day limit = s.end && *s.end < to ? *s.end : to;
    std::vector<Day> out;
    for (long r = 0; r < kMaxWalk; ++r) {
        const Day d = occurrence(s, r);
        if (d > limit) break;
        if (d >= from) out.push_back(d);
    }
    return out;
}

}  // namespace brevant::engine::spending
