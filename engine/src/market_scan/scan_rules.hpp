#pragma once
// The market scan's figures and phases for one coin, from its candles, ticker, order book and
// perpetual contract. Pure: the same inputs always give the same row. Figures are indicators
// (ratios and percentiles), not money, so they are plain doubles; the price stays the exchange's
// decimal text.
#include <optional>
#include <string>
#include <vector>

namespace brevant::engine::market_scan {

struct DayBar {
    long long time_s = 0;  // opening time, UTC
    double open = 0, high = 0, low = 0, close = 0;
    double volume = 0;    // base units
    double turnover = 0;  // quote units
};

struct BookLevel {
    double price = 0, size = 0;
};

// Everything the rules read for one coin. Bars are closed candles, oldest first.
struct CoinInputs {
    double last = 0;                       // the ticker's last price
    std::optional<double> change24h{};     // the ticker's change rate, a fraction
    std::optional<double> quote_volume{};  // the ticker's 24-hour quote volume
    std::vector<DayBar> days{};
    std::vector<double> h4_closes{};
    std::vector<BookLevel> bids{}, asks{};
    std::optional<double> funding{};         // current 8-hour rate, a fraction
    std::optional<double> open_interest{};   // in base units
    std::optional<double> futures_volume{};  // 24 hours, base units
};

// Thresholds of the rules; named so the documentation and the tests read the same numbers.
inline constexpr int kMinDays = 21;           // history a coin needs to be judged at all
inline constexpr int kMedianDays = 30;        // days behind the volume median
inline constexpr int kBreakoutDays = 20;      // days whose highest high a breakout clears
inline constexpr int kRangeDays = 14;         // days of the tight-range check
inline constexpr int kRecentDays = 7;         // days of rising volume and buying pressure
inline constexpr int kBandBars = 20;          // 4-hour closes per Bollinger band
inline constexpr int kSqueezeLookback = 120;  // 4-hour bands the current one is ranked among
inline constexpr int kBookLevels = 20;
inline constexpr double kSpikeRatio = 2.5;    // volume ratio of a spike
inline constexpr double kSqueezeTight = 25;   // squeeze percentile of a tight range, at most
inline constexpr double kRangeTight = 0.30;   // 14-day high over low minus one, at most
inline constexpr double kRisingVolume = 1.2;  // last 7 days' mean turnover over the 23 before
inline constexpr double kBuyersShare = 0.55;  // share of recent volume on up days
inline constexpr double kBidHeavyBook = 1.2;  // bid depth over ask depth
inline constexpr double kPumped7d = 0.30;
inline constexpr double kPumped24h = 0.25;
inline constexpr double kPumped30d = 1.00;
inline constexpr double kHotFunding = 0.0005;  // per 8 hours

struct CoinFigures {
    std::optional<double> change24h, change7d, change30d;
    std::optional<double> vol_ratio;       // 24-hour quote volume over the 30-day median
    std::optional<double> squeeze_pct;     // 0 (tightest) to 100
    std::optional<double> range14;         // 14-day high over low, minus one
    std::optional<double> volume_trend;    // last 7 days' mean turnover over the 23 before
    std::optional<double> buyers_share;    // last 7 days' volume on up days over all of it
    std::optional<double> book_imbalance;  // bid depth over ask depth, top 20 levels
    std::optional<double> funding;
    std::optional<double> oi_vol;          // open interest over 24-hour futures volume
    std::optional<double> breakout_level;  // the highest high of the 20 days before
    bool breakout = false;
    bool enough_history = false;
};

CoinFigures figures_of(const CoinInputs& in);

// Percentile rank (0..100) of the newest 20-bar Bollinger bandwidth among the last 120.
std::optional<double> squeeze_percentile(const std::vector<double>& closes);
double median(std::vector<double> values);

enum class Phase { None, A, B, C };
struct Verdict {
    Phase phase = Phase::None;
    int score = 0;  // 0..100
    std::vector<std::string> signals;
};

Verdict judge(const CoinFigures& f);
std::string phase_text(Phase p);  // "A", "B", "C" or ""

}  // namespace brevant::engine::market_scan
