/*
 * Computes returns, price changes and a z-score from a list of daily closes. All of it rests on
 * close_at, a binary search, so the closes must be sorted oldest first. Missing history gives
 * nullopt rather than zero, which keeps "unknown" apart from "did not move".
 */
#include "portfolio/price_differences.hpp"

#include <algorithm>
#include <cmath>

namespace brevant::engine::portfolio {

namespace {

constexpr std::int64_t kDay = 86'400;

// Returns a fraction, so 100 to 105 gives 0.05. The span check matters when the series has no
// close at end: with days = 1, end on day 10 and the last close on day 9, both lookups find day 9,
// and the zero span is refused instead of passing as a zero return.
std::optional<double> interval_return(std::span<const DailyClose> closes, std::int64_t end,
                                      int days) {
    const auto last = close_at(closes, end);
    const auto first = close_at(closes, end - days * kDay);
    if (!last || !first || first->close <= 0 || last->time - first->time < days * kDay)
        return std::nullopt;
    return static_cast<double>(last->close - first->close) / static_cast<double>(first->close);
}

}  // namespace

bool valid_interval(int days) {
    return days == 1 || days == 7 || days == 30 || days == 90;
}

// upper_bound finds the first close later than time, so the one before it is the answer. With
// closes on days 1, 2 and 4, asking for day 3 gives day 2.
std::optional<DailyClose> close_at(std::span<const DailyClose> closes, std::int64_t time) {
    auto it = std::upper_bound(closes.begin(), closes.end(), time,
                               [](std::int64_t t, const DailyClose& c) { return t < c.time; });
    if (it == closes.begin()) return std::nullopt;
    return *std::prev(it);
}

std::optional<double> price_difference(std::span<const DailyClose> closes, int days) {
    if (closes.empty()) return std::nullopt;
    const auto r = interval_return(closes, closes.back().time, days);
    if (!r) return std::nullopt;
    return *r * 100.0;
}

std::optional<std::int64_t> close_change(std::span<const DailyClose> closes, int days) {
    if (closes.empty()) return std::nullopt;
    const auto first = close_at(closes, closes.back().time - days * kDay);
    if (!first || closes.back().time - first->time < days * kDay) return std::nullopt;
    return closes.back().close - first->close;
}

std::optional<double> relative_z_score(std::span<const DailyClose> coin,
                                       std::span<const DailyClose> reference, int days) {
    if (coin.empty() || reference.empty()) return std::nullopt;
    std::vector<double> diffs;  // newest first
    // The limit lets in kScoreWindows + 1 differences: the latest and 90 to compare it with. The
    // first window missing in either series ends the loop, so the history used has no skipped
    // entries.
    for (auto it = coin.rbegin(); it != coin.rend() && diffs.size() <= kScoreWindows; ++it) {
        const auto a = interval_return(coin, it->time, days);
        const auto b = interval_return(reference, it->time, days);
        if (!a || !b) break;
        diffs.push_back(*a - *b);
    }
    if (diffs.size() < kMinScoreWindows + 1) return std::nullopt;
    const double latest = diffs.front();
    const std::span<const double> past(diffs.begin() + 1, diffs.end());
    double mean = 0;
    for (double d : past) mean += d;
    mean /= static_cast<double>(past.size());
    double var = 0;
    for (double d : past) var += (d - mean) * (d - mean);
    const double sd = std::sqrt(var / static_cast<double>(past.size() - 1));
    // A nearly constant history would make the division explode. Written as a negation, the test
    // also refuses NaN.
    if (!(sd > 1e-12)) return std::nullopt;
    return (latest - mean) / sd;
}

}  // namespace brevant::engine::portfolio
