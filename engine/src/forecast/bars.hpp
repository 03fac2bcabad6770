#pragma once
// Price bars and their aggregation to coarser timeframes. The vault keeps prices as integers in
// units of 1e-8 (exact, like every figure it stores); the numerics work on doubles made from them.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/timeframe.hpp"

namespace brevant::engine::forecast {

inline constexpr std::int64_t kPriceScale = 100'000'000;  // stored price units per 1.0

struct StoredBar {
    std::int64_t time;                    // bucket start, seconds since 1970 UTC
    std::int64_t open, high, low, close;  // in 1e-8 units
    std::int64_t tick_volume;
};

struct Bar {
    std::int64_t time;
    double open, high, low, close;
    double tick_volume;
};

Bar to_bar(const StoredBar& b);

// Exact decimal text ("1.23450", "-0.5", "12") to 1e-8 units; more than 8 decimals, exponents,
// or values beyond the range are refused.
std::optional<std::int64_t> parse_price(std::string_view text);

// Aggregates bars of a finer timeframe (sorted by time) into `target` buckets: first open, highest
// high, lowest low, last close, summed volume. The last bucket is dropped unless
// `include_incomplete`, when the source data ends before that bucket does.
std::vector<StoredBar> aggregate(std::span<const StoredBar> source, const Timeframe& source_tf,
                                 const Timeframe& target, bool include_incomplete);

std::vector<double> closes(std::span<const Bar> bars);

}  // namespace brevant::engine::forecast
