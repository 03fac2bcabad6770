#pragma once
// Price levels drawn on the chart: pivot points of the previous period and support/resistance
// from clustered swing points.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/bars.hpp"

namespace brevant::engine::forecast {

struct Level {
    std::string name;  // "P", "R1" … for pivots; "resistance"/"support" for swing levels
    double value;
    int touches = 0;
};

// Pivots from one period's open, high, low and close: "classic", "fibonacci", "camarilla",
// "woodie" or "demark".
std::expected<std::vector<Level>, std::string> pivot_levels(std::string_view method,
                                                            const Bar& period);

// The timeframe whose previous bar feeds the pivots of a chart timeframe: days for intraday
// charts, weeks for daily, months for weekly and monthly.
const Timeframe& pivot_period(const Timeframe& chart);

struct SwingOptions {
    int window = 3;              // bars on each side that a swing point must exceed
    double tolerance_pct = 0.5;  // points within this percentage of a cluster join it
    int min_touches = 2;
    int max_levels = 8;
};
std::vector<Level> support_resistance(std::span<const Bar> bars, const SwingOptions& options);

}  // namespace brevant::engine::forecast
