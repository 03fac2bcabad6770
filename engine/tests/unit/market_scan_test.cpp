/*
 * Checks the market scan from raw exchange answers to the AI comment, all on data built in memory.
 * figures_of turns a coin's candles, ticker, order book and contract data into optional figures,
 * and judge turns those into a phase, a score and signals. The rule tests mostly start from
 * accumulation(), a coin that is judged Phase::A, and change one or two inputs. The remaining
 * tests cover the options, the parsing of market data, and the choice of coins, prompt and answer
 * for the AI.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <functional>

#include "market_scan/scan_ai.hpp"
#include "market_scan/scan_market.hpp"
#include "market_scan/scan_options.hpp"
#include "market_scan/scan_rules.hpp"

namespace brevant::engine::market_scan {
namespace {

namespace json = boost::json;
constexpr long long kDay = 86'400;

// A quiet market around 10: alternating small up and down days, turnover 1000 a day.
std::vector<DayBar> quiet_days(int n) {
    std::vector<DayBar> out;
    for (int i = 0; i < n; ++i) {
        const bool up = i % 2 == 0;
        // Every bar has the same high of 10.1 and low of 9.9, which fixes the breakout level and
        // the range the tests expect. Bars run from oldest to newest.
        out.push_back({i * kDay, up ? 9.98 : 10.02, 10.1, 9.9, up ? 10.02 : 9.98, 100, 1000});
    }
    return out;
}

// 4-hour closes that swing widely and then settle, so the newest band is the narrowest.
std::vector<double> settling_closes() {
    std::vector<double> out;
    // The closes alternate around 10, by 0.5 for the first 100 and by 0.02 for the last 40.
    for (int i = 0; i < 140; ++i) out.push_back(10 + (i < 100 ? 0.5 : 0.02) * (i % 2 ? 1 : -1));
    return out;
}

CoinInputs accumulation() {
    // The price of 10.05 is inside the daily range, below the high of 10.1, so the base coin has
    // no breakout.
    CoinInputs in{.last = 10.05, .change24h = 0.01, .quote_volume = 1300};
    in.days = quiet_days(30);
    // The last week trades half again as much, mostly on up days.
    for (int i = 23; i < 30; ++i) {
        // Changes the last seven of the 30 bars. The other 23 keep a turnover of 1000, so the
        // median stays 1000 while the week's trend becomes 1500 / 1000 = 1.5.
        auto& d = in.days[static_cast<std::size_t>(i)];
        d.turnover = 1500;
        d.open = 9.98, d.close = 10.02;
    }
    in.h4_closes = settling_closes();
    return in;
}

TEST(MarketScanRules, PhasesFollowTheirDescriptions) {
    // Each case names the rule it tests and changes the base coin just enough to meet or miss it.
    // Late wins over ignition: a price of 14 on a volume of 3000 is also a spike through the high,
    // yet the phase is C.
    struct Case {
        const char* name;
        std::function<void(CoinInputs&)> change;
        Phase phase;
    } cases[] = {
        {"tight range, rising volume, buyers: accumulation", [](CoinInputs&) {}, Phase::A},
        {"buying pressure from the book alone",
         [](CoinInputs& in) {
             // A close of 9.97 under the open of 9.98 turns the whole last week into down days, so
             // the candles no longer show buyers.
             for (int i = 23; i < 30; ++i) in.days[static_cast<std::size_t>(i)].close = 9.97;
             // Bids are worth 10 x 200 = 2000 against 10.1 x 100 = 1010 of asks, which is enough
             // buying pressure without the candles.
             in.bids = {{10, 200}}, in.asks = {{10.1, 100}};
         },
         Phase::A},
        {"no buyers",
         [](CoinInputs& in) {
             for (int i = 23; i < 30; ++i) in.days[static_cast<std::size_t>(i)].close = 9.97;
         },
         Phase::None},
        {"volume flat",
         [](CoinInputs& in) {
             // Without the busier last week the trend is 1.0, and the phase is lost although range
             // and buyers still fit.
             for (auto& d : in.days) d.turnover = 1000;
         },
         Phase::None},
        {"range not tight",
         [](CoinInputs& in) {
             // Reverses the settling closes: the swing grows from 0.01 to 1.0 for the last 20, so
             // the newest band is wide.
             in.h4_closes.assign(140, 10);
             for (int i = 0; i < 140; ++i)
                 in.h4_closes[i] += (i >= 120 ? 1.0 : 0.01) * (i % 2 ? 1 : -1);
         },
         Phase::None},
        {"volume spike through the 20-day high: ignition",
         [](CoinInputs& in) { in.quote_volume = 3000, in.last = 10.5; }, Phase::B},
        {"spike without a breakout", [](CoinInputs& in) { in.quote_volume = 3000; }, Phase::A},
        {"breakout without a spike", [](CoinInputs& in) { in.last = 10.5; }, Phase::A},
        {"up 40 % in a week: late", [](CoinInputs& in) { in.last = 14, in.quote_volume = 3000; },
         Phase::C},
        {"up 30 % in a day: late", [](CoinInputs& in) { in.change24h = 0.30; }, Phase::C},
        {"too little history", [](CoinInputs& in) { in.days.resize(kMinDays - 1); }, Phase::None},
    };
    for (const auto& c : cases) {
        // The inputs are built anew for each case, because change alters them in place.
        auto in = accumulation();
        c.change(in);
        EXPECT_EQ(judge(figures_of(in)).phase, c.phase) << c.name;
    }
}

TEST(MarketScanRules, FiguresFromCandlesTickerBookAndContract) {
    auto in = accumulation();
    in.bids = {{10, 30}, {9.9, 10}};     // 399 of bids
    in.asks = {{10.1, 10}, {10.2, 20}};  // 305 of asks
    // Open interest over futures volume is 500 / 250 = 2.
    in.open_interest = 500, in.futures_volume = 250, in.funding = 0.0001;
    const auto f = figures_of(in);
    EXPECT_NEAR(*f.vol_ratio, 1.3, 1e-12);  // 1300 over the median of 1000
    EXPECT_NEAR(*f.volume_trend, 1.5, 1e-12);
    EXPECT_NEAR(*f.buyers_share, 1.0, 1e-12);
    // The price of 10.05 is compared with a close of 10.02 both 7 and 30 days back, so the two
    // changes are equal.
    EXPECT_NEAR(*f.change7d, 10.05 / 10.02 - 1, 1e-12);
    EXPECT_NEAR(*f.change30d, 10.05 / 10.02 - 1, 1e-12);
    EXPECT_NEAR(*f.range14, 10.1 / 9.9 - 1, 1e-12);
    EXPECT_NEAR(*f.book_imbalance, 399.0 / 305.0, 1e-12);
    EXPECT_NEAR(*f.oi_vol, 2.0, 1e-12);
    EXPECT_EQ(*f.squeeze_pct, 0);
    // The level is the highest daily high, and the price of 10.05 has not passed it.
    EXPECT_DOUBLE_EQ(*f.breakout_level, 10.1);
    EXPECT_FALSE(f.breakout);

    // With a price alone the figures must stay empty and not become 0, which would read as a real
    // value.
    CoinInputs bare{.last = 5};
    const auto none = figures_of(bare);
    EXPECT_FALSE(none.vol_ratio || none.change7d || none.squeeze_pct || none.book_imbalance ||
                 none.oi_vol || none.enough_history);
}

TEST(MarketScanRules, ScoresAndSignals) {
    auto in = accumulation();
    // The parts listed below add up to about 48.35, reported as 48. A missing order book adds
    // nothing and does not void the score.
    const auto a = judge(figures_of(in));
    // Volume 1.3 of 4 (8.125), squeeze 0 (20), buyers all (20), no book, 7 days +0.3 % (0.22).
    EXPECT_EQ(a.score, 48);
    EXPECT_EQ(a.signals,
              (std::vector<std::string>{"tight range (squeeze 0 pct)", "rising volume x1.50",
                                        "buyers 100% of volume"}));
    // Volume is 5000 / 1000 = 5 times the median, beyond the 4 that earns full points, and 14 /
    // 10.02 is a rise of 39.7 %, shown as 40%.
    in.quote_volume = 5000, in.last = 14;
    const auto c = judge(figures_of(in));
    EXPECT_EQ(c.phase, Phase::C);
    // 25 + 20 + 20 + 15 + 10 halved for chasing.
    EXPECT_EQ(c.score, 45);
    // The order of signals matters: the volume spike comes first and the warnings come last.
    EXPECT_EQ(c.signals.front(), "volume spike x5.0");
    EXPECT_EQ(c.signals.back(), "already up 40% in 7d");
    // Hot funding lowers the score from 45 to 35 and adds its own warning after the one about the
    // rise.
    in.funding = 0.001;
    const auto hot = judge(figures_of(in));
    EXPECT_EQ(hot.score, 35);
    EXPECT_EQ(hot.signals.back(), "hot funding 0.100%");
    EXPECT_EQ(judge(figures_of(CoinInputs{.last = 1})).signals,
              std::vector<std::string>{"too little history"});
}

TEST(MarketScanRules, SqueezePercentileRanksTheNewestBand) {
    EXPECT_FALSE(squeeze_percentile(std::vector<double>(30, 10)));  // too few bands to rank
    EXPECT_EQ(squeeze_percentile(settling_closes()), 0);
    std::vector<double> widening;
    // The swing grows with each close, so the newest band is the widest and ranks at the top, 100.
    for (int i = 0; i < 140; ++i) widening.push_back(10 + 0.001 * i * (i % 2 ? 1 : -1));
    EXPECT_EQ(squeeze_percentile(widening), 100);
    EXPECT_EQ(median({3, 1, 2}), 2);
    // An even count gives the mean of the two middle values, (2 + 3) / 2; the input need not be
    // sorted.
    EXPECT_EQ(median({4, 1, 2, 3}), 2.5);
}

TEST(MarketScanOptions, BoundsAndDefaults) {
    auto parse = [](const char* text) { return options_from_json(json::parse(text).as_object()); };
    const auto d = parse("{}");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->universe_size, 30);
    // Compared as parsed JSON, so the order of members in the text is free.
    EXPECT_EQ(to_json(*d), json::parse(R"({"UniverseSize":30,"TrendingSlots":5,"AiMaxCoins":10,
        "AiMinScore":50,"TelegramMinScore":60})"));
    // Names are matched without regard to case, 20.0 passes as a whole number, and the trending
    // slots may fill the whole universe.
    EXPECT_EQ(parse(R"({"universesize":60,"TrendingSlots":60,"AiMaxCoins":20.0})")->trending_slots,
              60);
    // Fewer coins than the default trending slots narrow them.
    EXPECT_EQ(parse(R"({"UniverseSize":5})")->trending_slots, 5);
    // Values just outside the range, a number sent as a string and a fraction are refused, not
    // clamped or converted. The upper limit for trending slots follows the request: with 10 coins
    // the sentence says 10, not 60.
    struct Case {
        const char* body;
        const char* sentence;
    } refused[] = {
        {R"({"UniverseSize":4})", "Coins must be a whole number from 5 to 60."},
        {R"({"UniverseSize":61})", "Coins must be a whole number from 5 to 60."},
        {R"({"UniverseSize":"30"})", "Coins must be a whole number from 5 to 60."},
        {R"({"UniverseSize":10,"TrendingSlots":11})",
         "Trending slots must be a whole number from 0 to 10."},
        {R"({"AiMaxCoins":21})", "AI coins must be a whole number from 0 to 20."},
        {R"({"AiMinScore":10.5})", "AI min score must be a whole number from 0 to 100."},
        {R"({"TelegramMinScore":-1})", "Telegram min score must be a whole number from 0 to 100."},
    };
    for (const auto& c : refused) {
        const auto r = parse(c.body);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error().sentence, c.sentence);
        EXPECT_EQ(r.error().code, "market_scan.bad_option");
    }
}

TEST(MarketScanMarket, ListingsUniverseAndCandles) {
    // The entries that must be dropped carry the largest volume, 9999, so one that slipped through
    // would head the list. USDC, BTC3L, the pair quoted in BTC, the pair closed for trading and
    // the one without a price all go.
    const auto tickers = json::parse(R"({"time":1,"ticker":[
        {"symbol":"ETH-USDT","last":"3000","changeRate":"0.01","volValue":"500"},
        {"symbol":"SOL-USDT","last":"150.5","changeRate":"-0.02","volValue":"900"},
        {"symbol":"USDC-USDT","last":"1","volValue":"9999"},
        {"symbol":"BTC3L-USDT","last":"2","volValue":"9999"},
        {"symbol":"SOL-BTC","last":"0.001","volValue":"9999"},
        {"symbol":"OLD-USDT","last":"1","volValue":"9999"},
        {"symbol":"NOPRICE-USDT","last":null,"volValue":"9999"},
        {"symbol":"ADA-USDT","last":"0.5","volValue":"100"}]})");
    const auto symbols = json::parse(R"([{"symbol":"OLD-USDT","enableTrading":false}])");
    const auto listed = listings(tickers, symbols);
    ASSERT_EQ(listed.size(), 3u);
    // What is left is sorted by volume, largest first: SOL 900, ETH 500, ADA 100.
    EXPECT_EQ(listed[0].pair, "SOL-USDT");
    EXPECT_EQ(listed[0].last_text, "150.5");
    EXPECT_EQ(*listed[0].change24h, -0.02);
    EXPECT_EQ(listed[2].base, "ADA");

    // The trending coin takes a place first, although its volume is the smallest. The second and
    // last place goes to the largest of the others, so ETH is left out.
    const auto picked = universe(listed, {"ADA"}, 2);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].base, "ADA");
    EXPECT_EQ(picked[1].base, "SOL");

    const auto perps = perpetuals(json::parse(R"([
        {"symbol":"XBTUSDTM","baseCurrency":"XBT","multiplier":0.001,"openInterest":"5000",
         "volumeOf24h":10,"fundingFeeRate":0.0001},
        {"symbol":"XBTUSDM","baseCurrency":"XBT","multiplier":-1}])"));
    // The contract with the negative multiplier is left out, so XBT has one entry, and it is filed
    // under BTC to match the spot name.
    ASSERT_EQ(perps.size(), 1u);
    EXPECT_EQ(perps.at("BTC").symbol, "XBTUSDTM");
    // Open interest arrives as a count of contracts: 5000 x 0.001 = 5 coins.
    EXPECT_DOUBLE_EQ(*perps.at("BTC").open_interest, 5.0);

    // Newest first, as the exchange answers; the day still open is left out.
    const auto days = closed_days(json::parse(R"([
        ["172800","1","2","3","0.5","10","20"],
        ["86400","1","1.5","2","0.5","10","15"],
        ["0","1","1.2","2","0.5","10","12"]])"),
                                  172800 + 3600);
    // The time given is one hour into the day that began at 172800, so that bar is dropped and two
    // remain.
    ASSERT_EQ(days.size(), 2u);
    // The order is turned round to oldest first, which puts the newer closed day at index 1.
    EXPECT_EQ(days[1].time_s, 86400);
    // In the exchange's rows the close comes straight after the open, before high and low, unlike
    // in DayBar.
    EXPECT_EQ(days[1].close, 1.5);
    EXPECT_EQ(days[1].turnover, 15);

    std::vector<BookLevel> bids, asks;
    read_book(json::parse(R"({"bids":[["10","2"],["bad","1"]],"asks":[["11","1"]]})"), bids, asks);
    // The level with an unreadable price is skipped and the rest of that side is kept.
    ASSERT_EQ(bids.size(), 1u);
    EXPECT_EQ(asks[0].price, 11);
    EXPECT_EQ(funding_rate(json::parse(R"({"value":0.0003})")), 0.0003);
    EXPECT_FALSE(funding_rate(json::parse("null")));
}

TEST(MarketScanAi, PicksTheStrongestEarlyCoinsAndReadsTheAnswer) {
    const auto rows = json::parse(R"([
        {"symbol":"NEAR","phase":"B","score":72,"signals":["20-day breakout"]},
        {"symbol":"SOL","phase":"A","score":48,"signals":[]},
        {"symbol":"PEPE","phase":"C","score":90,"signals":[]},
        {"symbol":"DOT","phase":null,"score":60,"signals":[]},
        {"symbol":"ADA","phase":"A","score":20,"signals":[]}])")
                          .as_array();
    ScanOptions o;
    // With a minimum of 40, ADA falls out on its score of 20. PEPE in phase C and DOT without a
    // phase are out whatever they score.
    o.ai_min_score = 40, o.ai_max_coins = 5;
    EXPECT_EQ(coins_for_comment(rows, o), (std::vector<std::string>{"NEAR", "SOL"}));
    o.ai_max_coins = 1;
    EXPECT_EQ(coins_for_comment(rows, o), std::vector<std::string>{"NEAR"});
    o.ai_max_coins = 0;
    // A limit of 0 selects no coins at all; it does not mean unlimited.
    EXPECT_TRUE(coins_for_comment(rows, o).empty());

    const auto messages = comment_messages(rows, {"NEAR"});
    ASSERT_EQ(messages.size(), 2u);
    // Figures that the row does not have are written as n/a, so the columns stay in place.
    EXPECT_NE(
        messages[1].content.find("NEAR | B | 72 | n/a | n/a | n/a | n/a | n/a | 20-day breakout"),
        std::string::npos);
    EXPECT_NE(messages[1].content.find("Comment on these coins only: NEAR."), std::string::npos);

    const std::vector<std::string> asked{"NEAR", "SOL"};
    // The JSON is found inside its code fence and the background is trimmed. The comment on PEPE
    // is dropped because it was not asked for, the one on SOL because it is not text.
    const auto fenced = read_ai_answer(
        "```json\n{\"background\": \" Risk-on. \", \"comments\": {\"NEAR\": \"Breaking out.\","
        " \"PEPE\": \"Not asked.\", \"SOL\": 7}}\n```",
        asked);
    EXPECT_EQ(fenced.background, "Risk-on.");
    EXPECT_EQ(fenced.comments, (std::map<std::string, std::string>{{"NEAR", "Breaking out."}}));
    // An answer that is not JSON is kept whole as the background, without comments.
    const auto prose = read_ai_answer("  The market is quiet.  ", asked);
    EXPECT_EQ(prose.background, "The market is quiet.");
    EXPECT_TRUE(prose.comments.empty());
    // A long answer is cut whole characters at a time.
    const auto cut = read_ai_answer(std::string(kMaxBackground - 1, 'x') + "é", asked);
    // The é takes two bytes in UTF-8 and brings the text one byte over the limit, so it goes whole
    // and the ellipsis stands in its place.
    EXPECT_EQ(cut.background, std::string(kMaxBackground - 1, 'x') + "…");
}

}  // namespace
}  // namespace brevant::engine::market_scan
