/*
 * Converts prices between text, scaled integers and doubles, and merges fine bars into coarser
 * ones. Parsing and merging stay in integers, so no rounding enters before to_bar makes doubles
 * for the numerics.
 */
#include "forecast/bars.hpp"

#include <algorithm>
#include <limits>

namespace brevant::engine::forecast {

Bar to_bar(const StoredBar& b) {
    constexpr double s = static_cast<double>(kPriceScale);
    return {b.time,
            static_cast<double>(b.open) / s,
            static_cast<double>(b.high) / s,
            static_cast<double>(b.low) / s,
            static_cast<double>(b.close) / s,
            static_cast<double>(b.tick_volume)};
}

std::optional<std::int64_t> parse_price(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    // The sign is kept apart until the end, because the whole part of "-0.5" is 0 and could not
    // carry it.
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    // -1 means that no decimal point has been seen; from 0 on it counts the decimals taken.
    int decimals = -1;
    bool any_digit = false;
    for (char c : text) {
        if (c == '.') {
            if (decimals >= 0) return std::nullopt;
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        any_digit = true;
        if (decimals < 0) {
            // Checked before the multiplication so that nothing overflows. The largest whole part
            // let through is 9223372035, which with one more digit is at most 92233720359 and
            // still fits after scaling.
            if (whole > (std::numeric_limits<std::int64_t>::max() / kPriceScale - 9) / 10)
                return std::nullopt;
            whole = whole * 10 + (c - '0');
        } else {
            if (++decimals > 8) {
                if (c != '0') return std::nullopt;  // trailing zeros beyond 8 places are harmless
                // The count stays at 8, so every further digit is tested in the same way.
                --decimals;
                continue;
            }
            fraction = fraction * 10 + (c - '0');
        }
    }
    if (!any_digit) return std::nullopt;
    // Pads the fraction to 8 places: for "1.5" the 5 becomes 50000000, and the value is 150000000.
    for (int d = std::max(decimals, 0); d < 8; ++d) fraction *= 10;
    const std::int64_t value = whole * kPriceScale + fraction;
    return negative ? -value : value;
}

std::vector<StoredBar> aggregate(std::span<const StoredBar> source, const Timeframe& source_tf,
                                 const Timeframe& target, bool include_incomplete) {
    std::vector<StoredBar> out;
    for (const auto& b : source) {
        const std::int64_t start = bucket_start(target, b.time);
        // Only the last bucket is compared, so unsorted source bars would open the same bucket
        // twice.
        if (out.empty() || out.back().time != start) {
            out.push_back({start, b.open, b.high, b.low, b.close, b.tick_volume});
            continue;
        }
        auto& a = out.back();
        a.high = std::max(a.high, b.high);
        a.low = std::min(a.low, b.low);
        a.close = b.close;
        a.tick_volume += b.tick_volume;
    }
    if (!include_incomplete && !out.empty()) {
        // The data ends where the last source bar ends, not where it starts; a bucket whose final
        // source bar is present therefore counts as complete.
        const std::int64_t data_end = source.back().time + source_tf.seconds;
        if (data_end < next_bucket(target, out.back().time)) out.pop_back();
    }
    return out;
}

std::vector<double> closes(std::span<const Bar> bars) {
    std::vector<double> out;
    out.reserve(bars.size());
    for (const auto& b : bars) out.push_back(b.close);
    return out;
}

}  // namespace brevant::engine::forecast
