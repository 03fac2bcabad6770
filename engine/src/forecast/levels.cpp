/*
 * Turns price bars into horizontal levels in two independent ways. pivot_levels applies a formula
 * to a single bar, and pivot_period picks the timeframe that bar should come from.
 * support_resistance scans a whole series instead: it collects swing points, sorts and clusters
 * them, drops weak clusters and labels the rest against the last close. No state is kept between
 * calls.
 */
#include "forecast/levels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace brevant::engine::forecast {

// An empty method means classic. With high 110, low 100 and close 105, classic gives P 105, R1
// 110, S1 100, R2 115 and S2 95.
std::expected<std::vector<Level>, std::string> pivot_levels(std::string_view method, const Bar& b) {
    const double H = b.high, L = b.low, C = b.close, O = b.open, R = H - L;
    if (method.empty() || method == "classic") {
        const double P = (H + L + C) / 3;
        return std::vector<Level>{
            {"R3", H + 2 * (P - L)}, {"R2", P + R}, {"R1", 2 * P - L},      {"P", P},
            {"S1", 2 * P - H},       {"S2", P - R}, {"S3", L - 2 * (H - P)}};
    }
    if (method == "fibonacci") {
        const double P = (H + L + C) / 3;
        return std::vector<Level>{{"R3", P + R}, {"R2", P + 0.618 * R}, {"R1", P + 0.382 * R},
                                  {"P", P},      {"S1", P - 0.382 * R}, {"S2", P - 0.618 * R},
                                  {"S3", P - R}};
    }
    if (method == "camarilla") {
        return std::vector<Level>{{"R4", C + R * 1.1 / 2},  {"R3", C + R * 1.1 / 4},
                                  {"R2", C + R * 1.1 / 6},  {"R1", C + R * 1.1 / 12},
                                  {"S1", C - R * 1.1 / 12}, {"S2", C - R * 1.1 / 6},
                                  {"S3", C - R * 1.1 / 4},  {"S4", C - R * 1.1 / 2}};
    }
    if (method == "woodie") {
        const double P = (H + L + 2 * C) / 4;
        return std::vector<Level>{
            {"R2", P + R}, {"R1", 2 * P - L}, {"P", P}, {"S1", 2 * P - H}, {"S2", P - R}};
    }
    if (method == "demark") {
        // The weights depend on the bar's direction: a falling bar counts its low twice, a rising
        // bar its high, an unchanged bar its close. Open 108, high 110, low 100 and close 104 give
        // X = 414, so P is 103.5, R1 107 and S1 97.
        const double X = C < O ? H + 2 * L + C : (C > O ? 2 * H + L + C : H + L + 2 * C);
        return std::vector<Level>{{"R1", X / 2 - L}, {"P", X / 4}, {"S1", X / 2 - H}};
    }
    return std::unexpected(
        fmt::format("The pivot method {} is not known; use classic, "
                    "fibonacci, camarilla, woodie or demark.",
                    method));
}

const Timeframe& pivot_period(const Timeframe& chart) {
    const auto all = timeframes();
    auto by_name = [&](std::string_view n) -> const Timeframe& {
        // The result of find is dereferenced unchecked, so each name asked for below must exist in
        // the timeframe table.
        return *std::ranges::find(all, n, &Timeframe::name);
    };
    if (chart.seconds < 86'400) return by_name("D1");
    if (chart.name == "D1") return by_name("W1");
    return by_name("MN1");
}

std::vector<Level> support_resistance(std::span<const Bar> bars, const SwingOptions& o) {
    struct Cluster {
        double sum;
        int count;
        double centre() const { return sum / count; }
    };
    std::vector<double> points;
    const auto w = static_cast<std::size_t>(std::max(1, o.window));
    // A candidate needs w bars on both sides, so a window of 3 yields nothing below 7 bars.
    for (std::size_t i = w; i + w < bars.size(); ++i) {
        bool high = true, low = true;
        for (std::size_t j = i - w; j <= i + w; ++j) {
            if (j == i) continue;
            // Ties pass, so equal highs close together each add a point and count as separate
            // touches.
            high = high && bars[i].high >= bars[j].high;
            low = low && bars[i].low <= bars[j].low;
        }
        if (high) points.push_back(bars[i].high);
        if (low) points.push_back(bars[i].low);
    }
    std::ranges::sort(points);
    std::vector<Cluster> clusters;
    for (double p : points) {
        // Points arrive in ascending order, so only the newest cluster can match, and its centre
        // moves as it grows. At 0.5 percent, 100.4 joins 100 and moves the centre to 100.2; 100.8
        // is then too far away and starts a new cluster.
        if (!clusters.empty() && std::abs(p - clusters.back().centre()) <=
                                     clusters.back().centre() * o.tolerance_pct / 100)
            clusters.back() = {clusters.back().sum + p, clusters.back().count + 1};
        else
            clusters.push_back({p, 1});
    }
    std::erase_if(clusters, [&](const Cluster& c) { return c.count < o.min_touches; });
    // Ranking by touches must come before the cut to max_levels; equal counts stay in ascending
    // price order, so the lower price survives the cut.
    std::ranges::stable_sort(clusters,
                             [](const Cluster& a, const Cluster& b) { return a.count > b.count; });
    if (clusters.size() > static_cast<std::size_t>(std::max(0, o.max_levels)))
        clusters.resize(std::max(0, o.max_levels));
    const double last = bars.empty() ? 0.0 : bars.back().close;
    std::vector<Level> out;
    for (const auto& c : clusters)
        out.push_back({c.centre() >= last ? "resistance" : "support", c.centre(), c.count});
    std::ranges::sort(out, [](const Level& a, const Level& b) { return a.value > b.value; });
    return out;
}

}  // namespace brevant::engine::forecast
