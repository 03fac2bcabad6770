/*
 * Checks how a rebalance plan is built from coins, settings and two optional sentiment indexes.
 * The helpers at the top assemble a PlanInput, build_plan turns it into rows, context, warnings
 * and a summary, and the tests look rows up by asset. The fear and greed index sets the target for
 * the stable reserve, while the season index moves value between BTC and the alts, so most tests
 * supply just one of them to keep the effects apart. Percentages are hundredths of a percent and
 * money is in ten-thousandths of a dollar. Index values are listed newest first.
 */
#include "portfolio/rebalance_plan.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "portfolio/sentiment_index.hpp"

namespace brevant::engine::portfolio {
namespace {

constexpr Units kDollar = spending::kMoneyScale;

// Leaves value and price unset, which is how a coin without a known price reaches the plan.
PlanCoin named(std::string asset, std::string c1, int typ = 4) {
    PlanCoin c;
    c.asset = std::move(asset);
    c.c1 = std::move(c1);
    c.meta_typ = typ;
    return c;
}

// The amount is given in whole dollars and scaled here. An empty target means that the holder has
// set none.
PlanCoin coin(std::string asset, Units dollars, std::string price = "1", int typ = 4,
              std::string target = "") {
    PlanCoin c = named(asset, asset, typ);
    c.value = dollars * kDollar;
    c.price = std::move(price);
    c.target_percent = std::move(target);
    return c;
}

IndexInput index_of(std::vector<int> values) {
    return {std::move(values), 1'700'000'000, "fake"};
}

PlanInput input_of(std::vector<PlanCoin> coins, std::optional<IndexInput> fear_greed = std::nullopt,
                   std::optional<IndexInput> alt_season = std::nullopt) {
    PlanInput in;
    in.coins = std::move(coins);
    in.fear_greed = std::move(fear_greed);
    in.alt_season = std::move(alt_season);
    return in;
}

// The reference points into p.rows, so the plan has to be kept in a variable while the row is
// read. Throwing on an absent asset fails the test with its name.
const PlanRow& row(const Plan& p, std::string_view asset) {
    for (const auto& r : p.rows)
        if (r.asset == asset) return r;
    throw std::runtime_error("no row " + std::string(asset));
}

bool has_warning(const Plan& p, std::string_view code) {
    for (const auto& w : p.warnings)
        if (w.code == code) return true;
    return false;
}

// The symbol in c1 decides before the type does: XBT is BTC even with type 7, and usdc is stable
// in lower case. Otherwise type 1 makes gold, type 4 an alt, and types 5 and 0 fall outside.
TEST(RebalancePlan, TiersOfCoins) {
    const struct {
        PlanCoin coin;
        std::string tier;
    } cases[] = {
        {named("USDT", "USDT"), "Stable"},    {named("Tether", "usdc"), "Stable"},
        {named("XAUT", "XAUT"), "Gold"},      {named("Gold", "G", 1), "Gold"},
        {named("BTC", "BTC"), "BTC"},         {named("Bitcoin", "XBT", 7), "BTC"},
        {named("ETH", "ETH"), "Alt"},         {named("AAPL", "AAPL", 5), "Other"},
        {named("EURUSD", "EUR", 0), "Other"},
    };
    for (const auto& c : cases) EXPECT_EQ(tier_of(c.coin), c.tier) << c.coin.asset;
}

// Only the first `days` values count, and a shorter list is averaged over what it has. The mean is
// rounded to hundredths: 5 ÷ 3 = 1.667 becomes 167.
TEST(RebalancePlan, SmoothedMeanOfTheNewestDays) {
    const struct {
        std::vector<int> values;
        int days;
        std::optional<Hundredths> mean;
    } cases[] = {
        {{10, 20, 30, 40}, 2, 1500}, {{10, 20, 30, 40}, 10, 2500}, {{1, 2}, 2, 150},
        {{1, 2, 2}, 3, 167},         {{}, 7, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(smoothed(c.values, c.days), c.mean);
}

// The season depends on the path, not just on the latest value. Alt season starts above 75, so 75
// itself is still neutral, but once entered it survives a fall to 72 and ends at 69.
TEST(RebalancePlan, SeasonEntersPastItsThresholdAndLeavesPastTheBuffer) {
    RebalanceSettings s;
    s.fg_smooth_days = 1;  // raw daily values
    const struct {
        std::vector<int> oldest_first;
        std::string season;
    } cases[] = {
        {{50, 80, 72}, "Alt"},
        {{50, 80, 69}, "Neutral"},
        {{50, 20, 28}, "BTC"},
        {{50, 20, 31}, "Neutral"},
        {{76}, "Alt"},
        {{75}, "Neutral"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // The cases read more easily from old to new, while season_of expects the newest value
        // first.
        const std::vector<int> newest_first(c.oldest_first.rbegin(), c.oldest_first.rend());
        EXPECT_EQ(season_of(newest_first, s), c.season);
    }
    s.fg_smooth_days = 2;  // the trailing mean of 80 and 60 is 70, still inside the buffer
    EXPECT_EQ(season_of({60, 80, 80}, s), "Alt");
    // From old to new the two-day means end at 65 and then 70. The last mean equals the one above,
    // but no season was ever entered, so 70 does not start one.
    EXPECT_EQ(season_of({60, 80, 50}, s), "Neutral");
}

TEST(RebalancePlan, FearAndGreedSetsTheReserveTargetOutsideTheBand) {
    const auto in =
        input_of({coin("BTC", 6000, "60000"), coin("ETH", 3000, "3000"), coin("USDT", 1000)},
                 index_of({50, 50, 50, 50, 50, 50, 50}));
    const auto p = build_plan(in);
    // In dollars the whole portfolio belongs to the sleeve here, and the reserve holds 10 % of it.
    // That is 20 points under the target and well outside the band of 5, so the plan moves all the
    // way to 30 %.
    EXPECT_EQ(p.risk_sleeve, 10'000 * kDollar);
    EXPECT_EQ(p.context.fear_greed_avg, 5000);
    EXPECT_EQ(p.context.stable_target, 3000);  // 10 + (50 − 10) × 0.5
    EXPECT_EQ(p.context.stable_current, 1000);
    EXPECT_EQ(p.context.stable_planned, 3000);
    // The stablecoin has no row of its own: it is folded into the reserve row, which comes first.
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_TRUE(p.rows[0].is_reserve);
    EXPECT_EQ(p.rows[0].amount, 2000 * kDollar);
    EXPECT_EQ(p.rows[0].recommend, "Buy");
    // The rest of the sleeve keeps the coins' current proportions, rounding left to the largest.
    EXPECT_EQ(row(p, "BTC").target, 46'666'667);
    EXPECT_EQ(row(p, "ETH").target, 23'333'333);
    EXPECT_EQ(row(p, "BTC").amount, -13'333'333);
    EXPECT_EQ(row(p, "BTC").recommend, "Sell");
    // -1333.3333 dollars at a price of 60,000, written with eight decimals.
    EXPECT_EQ(row(p, "BTC").est_units, "-0.02222222");
    // This is 60.00 %, the coin's share of the whole sleeve, not an amount in dollars.
    EXPECT_EQ(row(p, "BTC").suggested_target, 6000);
    EXPECT_EQ(p.summary.code, "portfolio.plan_summary");
    EXPECT_EQ(p.summary.text,
              "Stable reserve 10.00% → 30.00% (target 30.00% ± 5); season unknown; buy $2,000, "
              "sell $2,000.");
    EXPECT_TRUE(p.warnings.empty());
}

TEST(RebalancePlan, InsideTheBandNothingMoves) {
    const auto in = input_of({coin("BTC", 6000, "60000"), coin("ETH", 3000), coin("USDT", 1000)},
                             index_of({0, 0, 0, 0, 0, 0, 0, 100}));
    const auto p = build_plan(in);
    EXPECT_EQ(p.context.stable_target, 1000);
    EXPECT_EQ(p.context.stable_planned, 1000);
    for (const auto& r : p.rows) {
        EXPECT_EQ(r.amount, 0) << r.asset;
        EXPECT_EQ(r.recommend, "Hold");
    }
}

TEST(RebalancePlan, WithoutFearAndGreedThereIsNoTarget) {
    const auto in =
        input_of({coin("BTC", 6000), coin("ETH", 3000, "3000", 4, "20"), coin("USDT", 1000)});
    const auto p = build_plan(in);
    EXPECT_FALSE(p.context.stable_target);
    // Without a target the reserve is left at its present share, and only the other coins are
    // weighed against each other.
    EXPECT_EQ(p.context.stable_planned, p.context.stable_current);
    EXPECT_EQ(p.summary.code, "portfolio.plan_summary_no_fg");
    EXPECT_NE(p.summary.text.find("no target (F&G unavailable)"), std::string::npos);
    // A set target weighs against the current weights of coins without one: 9000 × 20 ÷ 80.
    EXPECT_EQ(row(p, "ETH").target, 2250 * kDollar);
    // A coin with a target of its own gets no suggestion.
    EXPECT_FALSE(row(p, "ETH").suggested_target);
    EXPECT_EQ(row(p, "BTC").advisory, "No target yet: the plan uses the current weight");
}

TEST(RebalancePlan, GoldCountsTowardsTheReserveByItsWeight) {
    auto in = input_of({coin("BTC", 5000), coin("USDT", 1000), coin("XAUT", 4000)},
                       index_of({20, 20, 20, 20, 20, 20, 20}));
    // Auto weight at F&G 20 is 0.8: 1000 + 0.8 × 4000 is 42 % against a target of 18 %.
    auto p = build_plan(in);
    EXPECT_EQ(p.context.gold_weight_twentieths, 16);
    EXPECT_EQ(p.context.stable_current, 4200);
    EXPECT_EQ(p.context.stable_target, 1800);
    // Gold alone already counts for 32 %, above the target, so all 1000 dollars of stablecoins can
    // go into BTC. Gold itself is never sold for this, which leaves the planned share at 32 %
    // rather than 18 %.
    EXPECT_EQ(p.context.stable_planned, 3200);
    EXPECT_TRUE(has_warning(p, "portfolio.plan_gold_covers"));
    EXPECT_EQ(row(p, std::string(kReserveAsset)).amount, -1000 * kDollar);
    EXPECT_EQ(row(p, "BTC").amount, 1000 * kDollar);
    EXPECT_EQ(row(p, "XAUT").amount, 0);

    in.settings.gold_stable_weight_auto = false;
    in.settings.gold_stable_weight = "0.25";
    p = build_plan(in);
    EXPECT_EQ(p.context.gold_weight_twentieths, 5);
    // At a weight of 0.25 the gold adds 1000 dollars to the 1000 in stablecoins, or 20 % of the
    // sleeve.
    EXPECT_EQ(p.context.stable_current, 2000);
}

TEST(RebalancePlan, AltSeasonRotatesPartOfBtcIntoTheBestAlts) {
    auto in =
        input_of({coin("BTC", 6000), coin("ETH", 2000), coin("SOL", 1000), coin("DOGE", 1000)},
                 std::nullopt, index_of({80, 80, 80, 80, 80, 80, 80}));
    // Only coins that beat the benchmark receive anything, which leaves out DOGE. The others share
    // equally: SOL is three times as far ahead as ETH, yet each gets 900.
    in.outperformance = {{"ETH", 500}, {"SOL", 1500}, {"DOGE", -200}};
    auto p = build_plan(in);
    EXPECT_EQ(p.context.season, "Alt");
    EXPECT_EQ(row(p, "BTC").amount, -1800 * kDollar);  // 30 % of BTC
    EXPECT_EQ(row(p, "SOL").amount, 900 * kDollar);
    EXPECT_EQ(row(p, "ETH").amount, 900 * kDollar);
    EXPECT_EQ(row(p, "DOGE").amount, 0);

    // With room for a single coin, the one furthest ahead takes the whole 1800.
    in.settings.best_alts_count = 1;
    p = build_plan(in);
    EXPECT_EQ(row(p, "SOL").amount, 1800 * kDollar);
    EXPECT_EQ(row(p, "ETH").amount, 0);

    // With no coin to buy, the sale of BTC is dropped as well, so the plan does not leave money
    // without a destination.
    in.outperformance.clear();
    p = build_plan(in);
    EXPECT_TRUE(has_warning(p, "portfolio.plan_no_outperformer"));
    EXPECT_EQ(row(p, "BTC").amount, 0);
}

TEST(RebalancePlan, BtcSeasonRotatesOutOfAltsIntoBtcAndTheReserve) {
    auto in = input_of({coin("BTC", 6000), coin("ETH", 3000), coin("USDT", 1000)}, std::nullopt,
                       index_of({10, 10, 10, 10, 10, 10, 10}));
    auto p = build_plan(in);
    EXPECT_EQ(p.context.season, "BTC");
    // 30 % of the 3000 in alts is sold and split in half, 450 to BTC and 450 to the reserve, which
    // rises from 10 % to 14.5 %.
    EXPECT_EQ(row(p, "ETH").amount, -900 * kDollar);
    EXPECT_EQ(row(p, "BTC").amount, 450 * kDollar);
    EXPECT_EQ(row(p, std::string(kReserveAsset)).amount, 450 * kDollar);
    EXPECT_EQ(p.context.stable_planned, 1450);

    // The minimum applies to each row by itself: both purchases of 450 fall away, while the sale
    // of 900 stands.
    in.settings.min_order_usd = "500";
    p = build_plan(in);
    EXPECT_EQ(row(p, "BTC").amount, 0);
    EXPECT_EQ(row(p, "BTC").advisory, "Rotation out of alts (BTC season)");
    EXPECT_EQ(row(p, std::string(kReserveAsset)).amount, 0);
    EXPECT_EQ(row(p, std::string(kReserveAsset)).advisory, "Below the minimum order");
    EXPECT_EQ(row(p, "ETH").amount, -900 * kDollar);
}

TEST(RebalancePlan, UnpricedAndOutsideCoinsAreNotTraded) {
    const PlanCoin unpriced = named("BTC", "BTC");
    const auto in =
        input_of({coin("BTC", 5000), unpriced, coin("USDT", 5000), coin("AAPL", 2000, "200", 5)},
                 index_of({100}));
    const auto p = build_plan(in);
    // AAPL counts in the total but not in the sleeve, so the reserve's 5000 is measured against
    // 10,000 and makes 50 %.
    EXPECT_EQ(p.total, 12'000 * kDollar);
    EXPECT_EQ(p.risk_sleeve, 10'000 * kDollar);
    EXPECT_TRUE(has_warning(p, "portfolio.plan_unpriced"));
    EXPECT_TRUE(has_warning(p, "portfolio.plan_fg_short"));
    // Both BTC positions share one row. The second count shows that only one of them has a value,
    // so the row's amount is incomplete.
    EXPECT_EQ(row(p, "BTC").positions, 2);
    EXPECT_EQ(row(p, "BTC").positions_known, 1);
    EXPECT_EQ(row(p, "AAPL").amount, 0);
    EXPECT_EQ(row(p, "AAPL").advisory, "Outside the crypto sleeve");
    EXPECT_EQ(row(p, std::string(kReserveAsset)).amount, 0);  // 50 % is the target at F&G 100

    // A lone coin without a value leaves a sleeve of zero, which has no shares to plan with.
    EXPECT_TRUE(has_warning(build_plan(input_of({unpriced})), "portfolio.plan_no_sleeve"));
}

TEST(RebalancePlan, Texts) {
    EXPECT_EQ(percent_text(2812), "28.12");
    EXPECT_EQ(percent_text(5), "0.05");
    EXPECT_EQ(percent_text(-105), "-1.05");
    EXPECT_EQ(dollars_text(12'345'678), "1,235");
    // Half a dollar rounds to the even 0 and is written without a minus sign, while 1.5 dollars
    // rounds to 2.
    EXPECT_EQ(dollars_text(-5'000), "0");
    EXPECT_EQ(dollars_text(15'000), "2");
    EXPECT_EQ(dollars_text(1'234'567'890'000), "123,456,789");
}

TEST(RebalancePlan, OverlappingSeasonsAreAConflictOnlyWhenSaving) {
    const auto body = boost::json::parse(R"({"BtcSeasonBelow": 80, "AltSeasonAbove": 70})");
    const auto read = settings_from_json(body.as_object(), RebalanceSettings{});
    ASSERT_TRUE(read);  // a stored document keeps loading
    EXPECT_EQ(read->btc_season_below, 80);
    EXPECT_EQ(settings_conflict(*read), "BtcSeasonBelow must be below AltSeasonAbove.");
    EXPECT_EQ(settings_conflict(RebalanceSettings{}), std::nullopt);
}

// Unusable entries are skipped one by one: a value above 100, a value that is no number, and a
// missing timestamp. Values and times may be text or numbers. The list is sorted by time, so 55
// moves ahead of the 40 that precedes it in the answer.
TEST(SentimentIndex, ReadsTheDocumentedAnswer) {
    const auto points = parse_index_answer(
        R"({"name":"Fear and Greed Index","data":[
            {"value":"40","value_classification":"Fear","timestamp":"1700086400"},
            {"value":55,"timestamp":1700172800},
            {"value":"101","timestamp":"1700000000"},
            {"value":"x","timestamp":"1700000000"},
            {"value":"30"}]})");
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 2u);
    EXPECT_EQ((*points)[0].value, 55);  // newest first
    EXPECT_EQ((*points)[1].time, 1700086400);
    // An answer with no usable point at all counts as a failure, not as an empty list.
    for (const auto* bad : {"", "[]", R"({"data":{}})", R"({"data":[{"value":"7"}]})", "{"})
        EXPECT_FALSE(parse_index_answer(bad)) << bad;
    // A trailing slash on the base address does not lead to a double slash.
    EXPECT_EQ(index_url(IndexKind::FearGreed, "https://x.test/", 60),
              "https://x.test/fng/?limit=60");
    EXPECT_EQ(index_url(IndexKind::AltSeason, "https://x.test", 7),
              "https://x.test/altseason/?limit=7");
}

}  // namespace
}  // namespace brevant::engine::portfolio
