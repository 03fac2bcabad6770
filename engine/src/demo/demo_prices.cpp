// Price history for the forecast screen: two years of daily bars for a handful of instruments and
// the last weeks in hours for two of them, as random walks around their usual levels.
#include <chrono>
#include <cmath>
#include <vector>

#include "demo/demo_areas.hpp"
#include "demo/demo_random.hpp"
#include "forecast/bar_store.hpp"

namespace brevant::engine::demo {

namespace {

struct Instrument {
    std::string_view symbol;
    double start;      // price two years ago
    double daily_vol;  // standard deviation of a day's log return
    double daily_drift;
    int digits;     // quoted decimals
    bool weekends;  // traded on Saturdays and Sundays too
    bool hourly;    // also stored in H1 for the last weeks
};

constexpr Instrument kInstruments[] = {
    {"EURUSD", 1.0720, 0.0045, 0.00002, 5, false, true},
    {"GBPUSD", 1.2580, 0.0050, 0.00001, 5, false, false},
    {"XAUUSD", 1'925.00, 0.0090, 0.00035, 2, false, true},
    {"US100", 14'850.0, 0.0120, 0.00045, 1, false, false},
    {"BTCUSD", 29'400.0, 0.0300, 0.00120, 2, true, false},
    // The portfolio's coins, quoted against tether.
    {"BTCUSDT", 29'380.0, 0.0300, 0.00120, 2, true, false},
    {"ETHUSDT", 1'850.0, 0.0350, 0.00100, 2, true, false},
    {"SOLUSDT", 21.50, 0.0500, 0.00260, 3, true, false},
};

inline constexpr int kHourlyDays = 45;

std::int64_t price_units(double price, int digits) {
    double step = 1;
    for (int i = 0; i < digits; ++i) step *= 10;
    const auto quoted = std::llround(price * step);
    std::int64_t scale = forecast::kPriceScale;
    for (int i = 0; i < digits; ++i) scale /= 10;
    return quoted * scale;
}

// One bar from `open` with the given volatility; `open` moves on to the close.
forecast::StoredBar next_bar(DemoRandom& rnd, std::int64_t time, double& price, double vol,
                             double drift, int digits) {
    const double open = price;
    const double close = open * std::exp(drift + vol * rnd.normal());
    const double high = std::max(open, close) * (1 + std::abs(vol * 0.5 * rnd.normal()));
    const double low = std::min(open, close) * (1 - std::abs(vol * 0.5 * rnd.normal()));
    price = close;
    return {time,
            price_units(open, digits),
            price_units(high, digits),
            price_units(low, digits),
            price_units(close, digits),
            static_cast<std::int64_t>(rnd.between(800, 6000))};
}

bool is_weekend(spending::Day d) {
    const auto wd = std::chrono::weekday(d);
    return wd == std::chrono::Saturday || wd == std::chrono::Sunday;
}

}  // namespace

DemoStep add_prices(DemoContext& ctx) {
    auto rnd = random_for(ctx.options.seed, Stream::Prices);
    const auto d1 = forecast::parse_timeframe("D1");
    const auto h1 = forecast::parse_timeframe("H1");
    if (!d1 || !h1) return std::unexpected("the forecast timeframes are missing");
    // Bars end with yesterday's: today's is still forming.
    const spending::Day last = ctx.options.today - std::chrono::days(1);
    const spending::Day first = ctx.options.today - std::chrono::days(kHistoryDays);
    for (const auto& inst : kInstruments) {
        std::vector<forecast::StoredBar> daily, hourly;
        double price = inst.start;
        for (auto d = first; d <= last; d += std::chrono::days(1)) {
            if (!inst.weekends && is_weekend(d)) continue;
            const auto t = std::chrono::sys_seconds(d).time_since_epoch().count();
            if (inst.hourly && d > last - std::chrono::days(kHourlyDays)) {
                // The day's bar is built from its hours, so both timeframes agree.
                const double open = price;
                double high = price, low = price;
                std::int64_t volume = 0;
                const double hour_vol = inst.daily_vol / std::sqrt(24.0);
                for (int h = 0; h < 24; ++h) {
                    auto bar = next_bar(rnd, t + h * 3600, price, hour_vol, inst.daily_drift / 24,
                                        inst.digits);
                    high = std::max(high, static_cast<double>(bar.high) / forecast::kPriceScale);
                    low = std::min(low, static_cast<double>(bar.low) / forecast::kPriceScale);
                    volume += bar.tick_volume;
                    hourly.push_back(bar);
                }
                daily.push_back({t, price_units(open, inst.digits), price_units(high, inst.digits),
                                 price_units(low, inst.digits), price_units(price, inst.digits),
                                 volume});
                continue;
            }
            daily.push_back(next_bar(rnd, t, price, inst.daily_vol, inst.daily_drift, inst.digits));
        }
        if (auto r = forecast::store_bars(ctx.db, inst.symbol, *d1, daily); !r)
            return std::unexpected("price history not written: " + r.error());
        if (!hourly.empty())
            if (auto r = forecast::store_bars(ctx.db, inst.symbol, *h1, hourly); !r)
                return std::unexpected("price history not written: " + r.error());
    }
    return {};
}

}  // namespace brevant::engine::demo
