/*
 * Checks the arithmetic behind portfolio figures: the value of a holding, price changes over a
 * number of days, a z-score against a reference series, and the reading of rebalance settings.
 * Prices travel as whole numbers scaled by 1e8 and money as ten-thousandths, and the tests expect
 * an empty optional wherever a figure cannot be computed. The price tests share kDay and mostly
 * build their histories as ascending daily closes.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>

#include "portfolio/coin_value.hpp"
#include "portfolio/price_differences.hpp"
#include "portfolio/rebalance_settings.hpp"

namespace brevant::engine::portfolio {
namespace {

constexpr std::int64_t kDay = 86'400;

// Gives one close per day from start onwards. Rounding instead of truncating keeps a price such as
// 133.1 from landing one unit too low.
std::vector<DailyClose> series(std::initializer_list<double> prices, std::int64_t start = 0) {
    std::vector<DailyClose> out;
    std::int64_t t = start;
    for (double p : prices) {
        out.push_back({t, static_cast<std::int64_t>(std::llround(p * 1e8))});
        t += kDay;
    }
    return out;
}

TEST(PortfolioValue, VolumeTimesPriceIsExactAndRoundsHalfToEven) {
    struct Case {
        const char *volume, *price;
        std::optional<spending::Units> units;
    } cases[] = {
        {"0.5", "40000.5", 200'002'500},
        {"10", "150.123456", 15'012'346},
        {"0.00000001", "0.00005", 0},  // far below a ten-thousandth
        {"1", "0.00005", 0},           // half a unit rounds to the even 0
        {"3", "0.00005", 2},           // 1.5 units round to 2
        {"abc", "1", std::nullopt},
        {"1", "", std::nullopt},
        {"99999999999999999999", "99999999999999999999", std::nullopt},  // beyond the limit
    };
    for (const auto& c : cases) EXPECT_EQ(coin_value(c.volume, c.price), c.units) << c.volume;
    // The change is a price step scaled by 1e8: -1.5 on a volume of 2 is -3, or -30,000 units.
    EXPECT_EQ(value_change("2", -150'000'000), std::optional<spending::Units>{-30'000});
    EXPECT_EQ(share_percent(1, 3), std::optional<double>{33.33});
    EXPECT_FALSE(share_percent(1, 0));
}

TEST(PortfolioDifferences, NeedTheCloseOfTheIntervalStart) {
    const auto closes = series({100, 110, 121, 133.1});
    EXPECT_NEAR(*price_difference(closes, 1), 10.0, 1e-9);
    // Three days before the last close the price was 100, and 133.1 against it is a rise of 33.1
    // %.
    EXPECT_NEAR(*price_difference(closes, 3), 33.1, 1e-9);
    EXPECT_FALSE(price_difference(closes, 7));  // history shorter than the interval
    EXPECT_FALSE(price_difference({}, 1));
    EXPECT_EQ(close_change(closes, 3), std::optional<std::int64_t>{3'310'000'000});
    // A gap: the close at or before the interval start counts.
    const std::vector<DailyClose> gap{{0, 100'00000000}, {5 * kDay, 120'00000000}};
    EXPECT_NEAR(*price_difference(gap, 1), 20.0, 1e-9);
}

TEST(PortfolioDifferences, ZScoreAgainstAReferenceNeedsSharedHistoryAndSpread) {
    std::vector<DailyClose> coin, flat, wavy;
    for (int d = 0; d < 40; ++d) {
        const double p =
            100 + 5 * std::sin(d / 3.0) + (d == 39 ? 15 : 0);  // a jump on the last day
        coin.push_back({d * kDay, static_cast<std::int64_t>(p * 1e8)});
        flat.push_back({d * kDay, 50'00000000});
        wavy.push_back({d * kDay, static_cast<std::int64_t>((100 + 5 * std::sin(d / 3.0)) * 1e8)});
    }
    const auto z = relative_z_score(coin, flat, 1);
    ASSERT_TRUE(z);
    EXPECT_GT(*z, 3.0);
    // Moving exactly like the reference leaves no spread to measure against.
    EXPECT_FALSE(relative_z_score(wavy, wavy, 1));
    EXPECT_FALSE(relative_z_score(coin, {}, 1));
    // Four days of closes are too few to estimate a usual spread.
    EXPECT_FALSE(relative_z_score(std::span(coin).first(4), flat, 1));
}

// Keys match in any case, and keys left out keep the value from base. Decimal settings may come as
// text or as a number and are kept as text.
TEST(PortfolioSettings, BoundsRefuseTheWholeBody) {
    const RebalanceSettings base;
    auto parse = [&](const char* text) {
        return settings_from_json(boost::json::parse(text).as_object(), base);
    };
    auto ok = parse(R"({"fgmin": 0, "GoldStableWeight": "0.95", "MinOrderUsd": 12.5})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->fg_min, 0);
    EXPECT_EQ(ok->gold_stable_weight, "0.95");
    EXPECT_EQ(ok->min_order_usd, "12.5");
    EXPECT_EQ(ok->fg_max, base.fg_max);
    // GoldStableWeight moves in steps of 0.05, so 0.07 is refused. In the last body BestAltsCount
    // is fine by itself, but the bad SeasonBuffer refuses both.
    for (const char* bad : {R"({"LargeCapRankMax": 0})", R"({"OutperformDays": 366})",
                            R"({"GoldStableWeight": 0.07})", R"({"GoldStableWeight": -0.05})",
                            R"({"MinOrderUsd": "-1"})", R"({"FgMin": "5"})",
                            R"({"BestAltsCount": 3, "SeasonBuffer": 21})"})
        EXPECT_FALSE(parse(bad)) << bad;
}

}  // namespace
}  // namespace brevant::engine::portfolio
