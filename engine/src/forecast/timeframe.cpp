/*
 * Names the supported timeframes and maps times, in seconds since 1970, to the bars that contain
 * them. parse_timeframe looks a name up in a constant table, bucket_start finds where a bar begins
 * and next_bucket where the following one does. Months vary in length, so they go through the
 * civil date helpers; other frames use plain arithmetic on seconds.
 */
#include "forecast/timeframe.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace brevant::engine::forecast {

namespace {

constexpr std::int64_t kDay = 86'400;
// Volatility is annualised over 252 trading days of 24 hours; weeks and months by their count.
constexpr double kTradingDays = 252.0;

// The last number is bars per year, so H1 has 252 * 24 = 6048. The 30 days of MN1 are nominal; the
// bucket functions handle months by name instead.
constexpr Timeframe kTimeframes[] = {
    {"M1", 60, kTradingDays * 1440}, {"M5", 300, kTradingDays * 288},
    {"M15", 900, kTradingDays * 96}, {"M30", 1800, kTradingDays * 48},
    {"H1", 3600, kTradingDays * 24}, {"H4", 14'400, kTradingDays * 6},
    {"D1", kDay, kTradingDays},      {"W1", 7 * kDay, 52.0},
    {"MN1", 30 * kDay, 12.0},
};

// Rounds down where plain division rounds towards zero, so times before 1970 land in the right
// bucket: -1 over 86400 gives -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Civil date of a day count since 1970-01-01 and back (proleptic Gregorian).
struct Civil {
    std::int64_t y;
    unsigned m, d;
};

// The shift counts days from 1 March of year 0, which puts the leap day at the end of each counted
// year. January and February therefore get one year added back. Day 0 gives era 4, yoe 369 and mp
// 10, hence 1970-01-01.
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// The inverse of civil_from_days, so its offsets and March-based year must change together with
// that function's.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::span<const Timeframe> timeframes() {
    return kTimeframes;
}

// Whitespace is dropped anywhere and case is ignored, so " period_h4 " gives H4. The prefix test
// must follow the uppercasing.
std::optional<Timeframe> parse_timeframe(std::string_view text) {
    std::string name;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.starts_with("PERIOD_")) name.erase(0, 7);
    const auto it = std::ranges::find(kTimeframes, name, &Timeframe::name);
    if (it == std::end(kTimeframes)) return std::nullopt;
    return *it;
}

std::int64_t bucket_start(const Timeframe& tf, std::int64_t time) {
    if (tf.name == "MN1") {
        const auto c = civil_from_days(floor_div(time, kDay));
        return days_from_civil(c.y, c.m, 1) * kDay;
    }
    if (tf.name == "W1") {
        // 1970-01-01 was a Thursday: day 0 is three days after a Monday.
        const std::int64_t day = floor_div(time, kDay);
        // The second modulo keeps the weekday offset in 0 to 6 for days before 1970. Day 0 steps
        // back 3 days to a Monday, and day 4, itself a Monday, stays.
        return (day - ((day + 3) % 7 + 7) % 7) * kDay;
    }
    return floor_div(time, tf.seconds) * tf.seconds;
}

// start should be a bucket start: fixed frames just add their length without aligning. December
// rolls over to January of the next year.
std::int64_t next_bucket(const Timeframe& tf, std::int64_t start) {
    if (tf.name == "MN1") {
        const auto c = civil_from_days(floor_div(start, kDay));
        return days_from_civil(c.m == 12 ? c.y + 1 : c.y, c.m == 12 ? 1 : c.m + 1, 1) * kDay;
    }
    return start + tf.seconds;
}

}  // namespace brevant::engine::forecast
