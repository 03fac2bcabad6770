/*
 * Checks how exchange candles become stored bars: the instrument's name picks the market, the
 * timeframe picks the candle length to ask for, and rows of either market's layout turn into
 * integer prices in units of 1e-8.
 */
#include "exchange/candle_feed.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace brevant::engine::exchange {
namespace {

TEST(CandleFeed, TheNameDecidesTheMarket) {
    // A dash with capitals or digits on both sides means spot. Futures names have no dash and end
    // in USDTM, USDCM or USDM after a base, so "USDTM" alone is refused, as is a name with lower
    // case or a slash.
    const std::pair<std::string_view, std::optional<Market>> cases[] = {
        {"BTC-USDT", Market::Spot},
        {"1INCH-BTC", Market::Spot},
        {"XBTUSDTM", Market::Futures},
        {"ETHUSDCM", Market::Futures},
        {"XBTUSDM", Market::Futures},
        {"BTCUSD", std::nullopt},
        {"EURUSD", std::nullopt},
        {"btc-usdt", std::nullopt},
        {"BTC-", std::nullopt},
        {"-USDT", std::nullopt},
        {"USDTM", std::nullopt},
        {"BTC-US/DT", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, market] : cases) EXPECT_EQ(exchange_market_of(name), market) << name;
}

TEST(CandleFeed, WeeksAndMonthsComeFromDailyCandles) {
    const std::pair<std::string_view, int> cases[] = {
        {"M1", 1}, {"M15", 15}, {"H1", 60}, {"H4", 240}, {"D1", 1440}, {"W1", 1440}, {"MN1", 1440}};
    for (const auto& [name, minutes] : cases)
        EXPECT_EQ(candle_minutes_for(*forecast::parse_timeframe(name)), minutes) << name;
}

TEST(CandleFeed, CandlesBecomeExactBarsAndUnreadableOnesAreLeftOut) {
    // Spot rows: [time, open, close, high, low, volume, turnover], newest first.
    const auto spot = boost::json::parse(R"([
        ["7200", "0.000012345678", "0.00001", "0.00002", "0.000009", "1234.6", "1"],
        ["3600", "90000.5", "90100", "90200.25", "89900", "12", "1"],
        ["0", "x", "1", "1", "1", "1", "1"]])");
    // Rows arrive newest first and leave oldest first, so the 3600 row becomes bars[0]. The row
    // whose open is "x" is skipped without losing the others. Close comes before high and low in
    // this layout, and mixing them up would still give plausible prices.
    const auto bars = stored_bars(Market::Spot, spot);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].time, 3600);
    EXPECT_EQ(bars[0].open, 9'000'050'000'000);
    EXPECT_EQ(bars[0].close, 9'010'000'000'000);
    EXPECT_EQ(bars[0].high, 9'020'025'000'000);
    // 0.000012345678 is 1234.5678 units, which rounds to 1235.
    EXPECT_EQ(bars[1].open, 1235);  // rounded to 1e-8
    EXPECT_EQ(bars[1].tick_volume, 1235);

    // Futures rows: [time ms, open, high, low, close, volume], oldest first.
    const auto futures = boost::json::parse(R"([[1700000000000, 1.5, 2, 1, 1.75, 7]])");
    const auto f = stored_bars(Market::Futures, futures);
    ASSERT_EQ(f.size(), 1u);
    // Futures times are in milliseconds and are divided by 1000 to match the seconds of spot rows.
    EXPECT_EQ(f[0].time, 1'700'000'000);
    EXPECT_EQ(f[0].close, 175'000'000);
}

}  // namespace
}  // namespace brevant::engine::exchange
