/*
 * Turns one coin's raw market data into figures, then the figures into a phase, a score from 0 to
 * 100 and the signals that explain them. figures_of does the first step and judge the second,
 * which sees nothing but the figures. A figure that can't be computed stays empty and flows
 * through as "condition not met", so gaps in the data lower a score instead of stopping the scan.
 * Daily bars and closes must come oldest first, since windows are counted back from the end.
 */
#include "market_scan/scan_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace brevant::engine::market_scan {

namespace {

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// The fraction `now` moved from `then`; none without a positive start.
std::optional<double> change(double now, double then) {
    if (then <= 0 || now <= 0) return std::nullopt;
    // A move from 100 to 110 gives 0.1.
    return now / then - 1;
}

// Adds up price times size, the value resting on one side, over at most the first kBookLevels
// levels. Levels without a positive price and size add nothing.
double depth(const std::vector<BookLevel>& levels) {
    double sum = 0;
    const auto n = std::min<std::size_t>(levels.size(), kBookLevels);
    for (std::size_t i = 0; i < n; ++i)
        if (levels[i].price > 0 && levels[i].size > 0) sum += levels[i].price * levels[i].size;
    return sum;
}

// An empty figure fails both this test and at_most, so missing data can't raise a signal. A true
// result also means the value is set, which judge relies on when it formats the signals.
bool at_least(const std::optional<double>& v, double limit) {
    return v && *v >= limit;
}
bool at_most(const std::optional<double>& v, double limit) {
    return v && *v <= limit;
}

}  // namespace

// Takes its own copy because it sorts. For 1, 2, 3, 10 the result is 2.5. An empty list gives 0,
// so callers test for a positive result before dividing by it.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Slides a window of kBandBars closes along the series, takes the band width of each position, and
// ranks the newest width against the earlier ones. Zero means that none of them was narrower.
std::optional<double> squeeze_percentile(const std::vector<double>& closes) {
    std::vector<double> widths;
    for (std::size_t end = kBandBars; end <= closes.size(); ++end) {
        const auto first = closes.begin() + static_cast<long>(end - kBandBars);
        const auto last = closes.begin() + static_cast<long>(end);
        const double mean = std::accumulate(first, last, 0.0) / kBandBars;
        if (mean <= 0) return std::nullopt;
        double var = 0;
        for (auto it = first; it != last; ++it) var += (*it - mean) * (*it - mean);
        // The distance between bands two standard deviations either side of the mean, divided by
        // the mean so that widths at different price levels compare.
        widths.push_back(4 * std::sqrt(var / kBandBars) / mean);
    }
    // Ranking against fewer than a band's worth of earlier widths says little.
    if (widths.size() < static_cast<std::size_t>(kBandBars)) return std::nullopt;
    // Only the newest widths take part in the ranking, so old quiet or wild periods drop out.
    if (widths.size() > static_cast<std::size_t>(kSqueezeLookback))
        widths.erase(widths.begin(), widths.end() - kSqueezeLookback);
    // Bands of the same prices summed in another order differ in the last bits; those are ties.
    const double now = widths.back() * (1 - 1e-9);
    const auto below =
        std::count_if(widths.begin(), widths.end() - 1, [now](double w) { return w < now; });
    // The newest width is not compared with itself, hence the minus one. With 3 of 20 earlier
    // widths narrower, the result is 15.
    return 100.0 * static_cast<double>(below) / static_cast<double>(widths.size() - 1);
}

// Each figure has its own minimum of days, so a young coin can have some figures and lack others.
// enough_history is what judge checks before using them.
CoinFigures figures_of(const CoinInputs& in) {
    CoinFigures f;
    const auto& d = in.days;
    const auto n = d.size();
    f.enough_history = in.last > 0 && n >= static_cast<std::size_t>(kMinDays);
    f.change24h = in.change24h;
    f.funding = in.funding;
    // With 10 closed days this reads d[3], the seventh day from the end, and compares its close
    // with the live price.
    if (n >= 7) f.change7d = change(in.last, d[n - 7].close);
    if (n >= static_cast<std::size_t>(kMedianDays))
        f.change30d = change(in.last, d[n - kMedianDays].close);

    auto turnovers = [&](std::size_t from, std::size_t to) {
        std::vector<double> out;
        for (std::size_t i = from; i < to; ++i) out.push_back(d[i].turnover);
        return out;
    };
    if (in.quote_volume && n >= 10) {
        // The median keeps a single earlier spike from raising the level that today's volume is
        // measured against.
        const auto med = median(turnovers(n - std::min<std::size_t>(n, kMedianDays), n));
        if (med > 0) f.vol_ratio = *in.quote_volume / med;
    }
    if (n >= 14) {
        const auto recent = turnovers(n - kRecentDays, n);
        // Ends where the recent window starts, so no day counts in both averages. kRecentDays has
        // to stay below 14 and below kMedianDays, or this window would be empty.
        const auto before = turnovers(n - std::min<std::size_t>(n, kMedianDays), n - kRecentDays);
        const double r = std::accumulate(recent.begin(), recent.end(), 0.0) / recent.size();
        const double b = std::accumulate(before.begin(), before.end(), 0.0) / before.size();
        if (b > 0) f.volume_trend = r / b;
    }
    if (n >= static_cast<std::size_t>(kRecentDays)) {
        double up = 0, all = 0;
        for (std::size_t i = n - kRecentDays; i < n; ++i) {
            all += d[i].volume;
            // A day's whole volume counts as buying when it closed above its open. A flat day adds
            // to the total only.
            if (d[i].close > d[i].open) up += d[i].volume;
        }
        if (all > 0) f.buyers_share = up / all;
    }
    if (n >= static_cast<std::size_t>(kRangeDays)) {
        double hi = 0, lo = 0;
        for (std::size_t i = n - kRangeDays; i < n; ++i) {
            // The first day of the window sets both ends. Starting the low at 0 would hold it
            // there, since min could never raise it.
            hi = i == n - kRangeDays ? d[i].high : std::max(hi, d[i].high);
            lo = i == n - kRangeDays ? d[i].low : std::min(lo, d[i].low);
        }
        // A high of 12 over a low of 10 gives a range of 0.2.
        f.range14 = change(hi, lo);
    }
    if (n >= static_cast<std::size_t>(kBreakoutDays)) {
        double hi = 0;
        for (std::size_t i = n - kBreakoutDays; i < n; ++i) hi = std::max(hi, d[i].high);
        f.breakout_level = hi;
        // The level comes from closed days alone. With the running day included, its own high
        // would already be at or above the current price.
        f.breakout = hi > 0 && in.last > hi;
    }
    f.squeeze_pct = squeeze_percentile(in.h4_closes);
    const double bids = depth(in.bids), asks = depth(in.asks);
    // Bids worth 150 against asks worth 100 give 1.5; an empty side leaves the figure unset.
    if (bids > 0 && asks > 0) f.book_imbalance = bids / asks;
    if (in.open_interest && in.futures_volume && *in.futures_volume > 0)
        f.oi_vol = *in.open_interest / *in.futures_volume;
    return f;
}

Verdict judge(const CoinFigures& f) {
    Verdict v;
    if (!f.enough_history) {
        v.signals.push_back("too little history");
        return v;
    }
    // One strong move over any of the three periods is enough.
    const bool pumped = at_least(f.change7d, kPumped7d) || at_least(f.change24h, kPumped24h) ||
                        at_least(f.change30d, kPumped30d);
    const bool spike = at_least(f.vol_ratio, kSpikeRatio);
    const bool tight = at_most(f.squeeze_pct, kSqueezeTight) && at_most(f.range14, kRangeTight);
    const bool rising = at_least(f.volume_trend, kRisingVolume);
    const bool buyers = at_least(f.buyers_share, kBuyersShare);
    const bool bid_heavy = at_least(f.book_imbalance, kBidHeavyBook);
    const bool hot_funding = at_least(f.funding, kHotFunding);

    // The order decides: a coin that has already run is C even when it also shows a volume spike
    // and a breakout.
    if (pumped)
        v.phase = Phase::C;
    else if (spike && f.breakout)
        v.phase = Phase::B;
    else if (tight && rising && (buyers || bid_heavy))
        v.phase = Phase::A;

    // The weights add up to 100, and a missing figure adds nothing. A volume ratio of 2 gives
    // 12.5, squeeze 10 gives 18, buyers 0.65 give 10, a book of 1.25 gives 5, a 7-day rise of 0.1
    // gives 7.5 and a breakout 10: 63 in all.
    double score = 25 * clamp01(f.vol_ratio.value_or(0) / 4);
    score += 20 * (f.squeeze_pct ? (100 - *f.squeeze_pct) / 100 : 0);
    score += 20 * clamp01((f.buyers_share.value_or(0) - 0.5) / 0.3);
    score += 10 * clamp01((f.book_imbalance.value_or(0) - 1) / 0.5);
    score += 15 * clamp01(f.change7d.value_or(0) / 0.2);
    if (f.breakout) score += 10;
    // Chasing a move that already ran, or crowded longs paying to stay in, is worth less.
    if (v.phase == Phase::C) score /= 2;
    // Taken off after the halving, so the penalty keeps its full 10 points: in phase C, 63 becomes
    // 31.5 and then 21.5.
    if (hot_funding) score -= 10;
    // The penalty can push a low score below zero, so it is clamped before rounding.
    v.score = static_cast<int>(std::lround(std::clamp(score, 0.0, 100.0)));

    if (spike) v.signals.push_back(fmt::format("volume spike x{:.1f}", *f.vol_ratio));
    if (f.breakout) v.signals.push_back(fmt::format("{}-day breakout", kBreakoutDays));
    if (tight) v.signals.push_back(fmt::format("tight range (squeeze {:.0f} pct)", *f.squeeze_pct));
    if (rising) v.signals.push_back(fmt::format("rising volume x{:.2f}", *f.volume_trend));
    if (buyers) v.signals.push_back(fmt::format("buyers {:.0f}% of volume", *f.buyers_share * 100));
    if (bid_heavy) v.signals.push_back(fmt::format("bid-heavy book {:.2f}", *f.book_imbalance));
    // The three periods are tested again one by one, so the signals say which move made the coin
    // count as pumped.
    if (at_least(f.change7d, kPumped7d))
        v.signals.push_back(fmt::format("already up {:.0f}% in 7d", *f.change7d * 100));
    if (at_least(f.change24h, kPumped24h))
        v.signals.push_back(fmt::format("already up {:.0f}% in 24h", *f.change24h * 100));
    if (at_least(f.change30d, kPumped30d))
        v.signals.push_back(fmt::format("already up {:.0f}% in 30d", *f.change30d * 100));
    if (hot_funding) v.signals.push_back(fmt::format("hot funding {:.3f}%", *f.funding * 100));
    return v;
}

std::string phase_text(Phase p) {
    switch (p) {
        case Phase::A:
            return "A";
        case Phase::B:
            return "B";
        case Phase::C:
            return "C";
        case Phase::None:
            break;
    }
    // No phase gives an empty string, which comment_messages shows as "-".
    return {};
}

}  // namespace brevant::engine::market_scan
