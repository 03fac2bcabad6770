#pragma once
// Bar timeframes: names, lengths, and the UTC bucket a time falls in. Weeks start on Monday 00:00
// UTC and months on the first day 00:00 UTC, so aggregation never depends on the machine's zone.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brevant::engine::forecast {

struct Timeframe {
    std::string_view name;  // "M1" … "MN1"
    std::int64_t seconds;   // nominal length; a month counts as 30 days
    double bars_per_year;   // for annualising volatility
};

// Every timeframe, finest first.
std::span<const Timeframe> timeframes();

// Accepts "h1", " H1 " and "PERIOD_H1" alike.
std::optional<Timeframe> parse_timeframe(std::string_view text);

// Start of the bucket of `tf` that holds `time` (seconds since 1970, UTC).
std::int64_t bucket_start(const Timeframe& tf, std::int64_t time);

// Start of the bucket after the one starting at `start`.
std::int64_t next_bucket(const Timeframe& tf, std::int64_t start);

}  // namespace brevant::engine::forecast
