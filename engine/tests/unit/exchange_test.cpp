/*
 * Checks the exchange client's pure parts without any network: signing, building requests, pacing
 * them, reading answers and preparing orders. The path of a call runs from a Call through prepare,
 * which adds the query and the signed headers, to unwrap, which yields the data or an error. Row
 * builders and candle readers then turn that data into the program's own fields. Time is passed in
 * as a number, so signatures and waiting times are repeatable. Amounts are compared as text
 * because they must be exact.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "exchange/exchange_actions.hpp"
#include "exchange/kucoin_answers.hpp"
#include "exchange/kucoin_market.hpp"
#include "exchange/kucoin_request.hpp"
#include "exchange/kucoin_signing.hpp"
#include "exchange/rate_bucket.hpp"

namespace brevant::engine::exchange {
namespace {

namespace json = boost::json;
using wallets::Decimal;

// The exchange's API documentation publishes one signed request in full: its secret, timestamp,
// string to sign and signature.
TEST(ExchangeSigning, MatchesTheDocumentationsPublishedExample) {
    // The four parts are joined without separators, so the timestamp and body that are sent must
    // match the signed ones character for character.
    EXPECT_EQ(
        prehash("1547015186532", "POST", "/api/v1/deposit-addresses", R"({"currency":"BTC"})"),
        R"(1547015186532POST/api/v1/deposit-addresses{"currency":"BTC"})");
    EXPECT_EQ(request_signature("f03a5284-5c39-4aaa-9b20-dea10bdcf8e3", "1547015186532", "POST",
                                "/api/v1/deposit-addresses", R"({"currency":"BTC"})"),
              "7QP/oM0ykidMdrfNEUmng8eZjg/ZvPafjIqmxiVfYu4=");
}

// Expected values computed independently with Python:
// base64.b64encode(hmac.new(secret, message, hashlib.sha256).digest()).
TEST(ExchangeSigning, MatchesHmacSha256InBase64) {
    // The target includes the query string, and an empty body adds nothing to the signed text.
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        const char* signature;
    };
    for (const auto& c :
         {Case{"GET", "/api/v1/accounts", "", "9eOa619WY+scedBCdg8jUC0RJVKphitSmYUHu5N1Cc0="},
          Case{"POST", "/api/v1/orders",
               R"({"side":"sell","symbol":"BTC-USDT","type":"market","size":"0.001"})",
               "LrR7wOwO/dny8qH4p883k4INES3xlVjt2mBHULmKSSg="},
          Case{"GET", "/api/v1/orders?status=active&symbol=BTC-USDT", "",
               "PiSTMkTTYN4iriokwsm/gAE5DcI2Ndw/HKttC7vUHMY="}})
        EXPECT_EQ(request_signature("test-secret", "1700000000000", c.method, c.target, c.body),
                  c.signature)
            << c.target;
    // The passphrase goes out as a signature of itself under the same secret, never as plain text
    // in this scheme.
    EXPECT_EQ(signed_passphrase("test-secret", "my passphrase"),
              "rOj5IKB0w2eTiZdq+ArpUNeVKKpK6O6yALbjazWx4jN=");
    EXPECT_EQ(base64(hmac_sha256("", "")), "thNnmggU2ex3L5XXeMNfxf8Wl8STcVZTxscSFEKSxa0=");
}

TEST(ExchangeRequest, SignsPathWithQueryAndSendsKeyVersionTwo) {
    // Same secret, timestamp and target as the third case of the previous test, so the signature
    // header must repeat that value. This ties the URL that is sent to the text that is signed.
    const Call call{.market = Market::Spot,
                    .path = "/api/v1/orders",
                    .query = {{"status", "active"}, {"symbol", "BTC-USDT"}},
                    .is_private = true};
    const auto r =
        prepare(call, "https://ex.test", {"k1", "test-secret", "my passphrase"}, 1700000000000);
    EXPECT_EQ(r.url, "https://ex.test/api/v1/orders?status=active&symbol=BTC-USDT");
    auto has = [&](const std::string& h) {
        return std::find(r.headers.begin(), r.headers.end(), h) != r.headers.end();
    };
    EXPECT_TRUE(has("KC-API-KEY: k1"));
    EXPECT_TRUE(has("KC-API-TIMESTAMP: 1700000000000"));
    EXPECT_TRUE(has("KC-API-SIGN: PiSTMkTTYN4iriokwsm/gAE5DcI2Ndw/HKttC7vUHMY="));
    EXPECT_TRUE(has("KC-API-PASSPHRASE: rOj5IKB0w2eTiZdq+ArpUNeVKKpK6O6yALbjazWx4jN="));
    EXPECT_TRUE(has("KC-API-KEY-VERSION: 2"));

    // is_private is not set here, so no credential header may appear, whatever else is sent.
    const auto pub = prepare(Call{.path = "/api/v1/market/allTickers"}, "https://ex.test", {}, 0);
    for (const auto& h : pub.headers) EXPECT_EQ(h.rfind("KC-API", 0), std::string::npos) << h;
    // Names and values are both escaped, with a space as %20 and not as a plus sign; an unescaped
    // & would split the value into two parameters.
    EXPECT_EQ(query_string({{"a b", "x/y&z"}}), "a%20b=x%2Fy%26z");
    EXPECT_EQ(family_of(Call{.market = Market::Futures, .is_private = true}),
              Family::FuturesPrivate);
}

TEST(ExchangeRateBucket, FollowsTheLimitHeadersAndRefillsAtTheWindowEnd) {
    using std::chrono::milliseconds;
    // Times are milliseconds on a clock the caller supplies, so the test moves it by hand without
    // sleeping.
    RateBucket b;
    EXPECT_EQ(b.wait_before(milliseconds{0}).count(), 0) << "unknown quota: go";
    // One request of ten is left and the window ends 3000 ms after 1000, at 4000.
    b.observe(10, 1, 3000, milliseconds{1000});
    EXPECT_EQ(b.wait_before(milliseconds{1000}).count(), 0);
    b.take(milliseconds{1000});
    // The last request was taken, so the wait lasts until the window ends: 4000 - 1500 = 2500.
    EXPECT_EQ(b.wait_before(milliseconds{1500}).count(), 2500);
    EXPECT_EQ(b.wait_before(milliseconds{4000}).count(), 0) << "window over: full again";
    // A refusal by the exchange blocks for 500 ms from 5000, up to 5500, even though the bucket
    // had just become full again.
    b.exhausted(500, milliseconds{5000});
    EXPECT_EQ(b.wait_before(milliseconds{5100}).count(), 400);
    EXPECT_EQ(b.wait_before(milliseconds{5500}).count(), 0);
}

TEST(ExchangeAnswers, UnwrapsDataOrTheExchangesOwnError) {
    auto ok = unwrap(200, R"({"code":"200000","data":[1,2]})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->as_array().size(), 2u);
    // The three ways to fail: an HTTP error with the exchange's own code, HTTP 200 with a code
    // other than 200000, and a body that is not JSON, for which code and message are made from the
    // HTTP status.
    struct Case {
        long status;
        const char* body;
        const char* code;
        const char* message;
    };
    for (const auto& c :
         {Case{400, R"({"code":"400002","msg":"KC-API-TIMESTAMP Invalid"})", "400002",
               "KC-API-TIMESTAMP Invalid"},
          Case{200, R"({"code":"300000","msg":"Order size too small"})", "300000",
               "Order size too small"},
          Case{502, "<html>bad gateway</html>", "http 502", "The exchange answered HTTP 502."}}) {
        auto e = unwrap(c.status, c.body);
        ASSERT_FALSE(e) << c.body;
        EXPECT_EQ(e.error().code, c.code);
        EXPECT_EQ(e.error().message, c.message);
    }
}

TEST(ExchangeAnswers, BuildsRowsForHoldingsOrdersAndPositions) {
    const auto accounts = json::parse(R"([
        {"currency":"BTC","type":"main","balance":"0.5","available":"0.5"},
        {"currency":"BTC","type":"trade","balance":"0.25","available":"0.2"},
        {"currency":"ETH","type":"margin","balance":"9","available":"9"},
        {"currency":"XRP","type":"trade","balance":"0","available":"0"}])");
    // Main and trade balances of one currency are added, 0.5 + 0.25 = 0.75. The margin account is
    // not counted as spot, and a zero balance gives no row.
    const auto holdings = spot_holding_rows(accounts);
    ASSERT_EQ(holdings.size(), 1u);
    EXPECT_EQ(holdings[0].at("Symbol"), "BTC");
    EXPECT_EQ(holdings[0].at("Lots"), "0.75");
    EXPECT_EQ(holdings[0].at("Kind"), "spot");

    const auto orders = order_rows(json::parse(R"({"items":[
        {"id":"o1","symbol":"ETH-USDT","type":"limit","side":"buy","price":"2000","size":"1"},
        {"id":"o2","symbol":"XBTUSDTM","type":"market","side":"sell","stop":"down","stopPrice":"90000","size":3}]})"),
                                   "spot");
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].at("OrderType"), "BUY_LIMIT");
    EXPECT_EQ(orders[0].at("Role"), "PendingLimit");
    EXPECT_EQ(orders[0].at("Comment"), "o1");
    // The stop field wins over the type in OrderType, so a market order with a stop reads
    // SELL_STOP; the type still decides that the role is a stop market one.
    EXPECT_EQ(orders[1].at("OrderType"), "SELL_STOP");
    EXPECT_EQ(orders[1].at("Role"), "PendingStopMarket");
    // The size arrives as a JSON number here and as text in the first order; both come out as
    // text.
    EXPECT_EQ(orders[1].at("Lots"), "3");

    // The sign of currentQty is the direction: -7 becomes SELL with 7 lots, while Value keeps the
    // sign. A quantity of 0 is no open position and gives no row.
    const auto positions = futures_position_rows(json::parse(R"([
        {"symbol":"XBTUSDTM","currentQty":-7,"avgEntryPrice":95000.5,"unrealisedPnl":1.25,
         "realLeverage":5,"crossMode":false},
        {"symbol":"ETHUSDTM","currentQty":0}])"));
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].at("OrderType"), "SELL");
    EXPECT_EQ(positions[0].at("Lots"), "7");
    EXPECT_EQ(positions[0].at("Value"), "-7");
    EXPECT_EQ(positions[0].at("Openprice"), "95000.5");
    EXPECT_EQ(positions[0].at("IsCrossMargin"), false);
}

TEST(ExchangeAnswers, SumsBalancesExactlyByClass) {
    const auto accounts = json::parse(R"([
        {"currency":"BTC","type":"trade","balance":"0.1"},
        {"currency":"ETH","type":"main","balance":"2"},
        {"currency":"USDT","type":"trade","balance":"100.10"},
        {"currency":"NOPRICE","type":"trade","balance":"5"}])");
    const auto tickers = json::parse(R"({"ticker":[
        {"symbol":"BTC-USDT","last":"90000.1","changePrice":"1000"},
        {"symbol":"ETH-USDT","last":"3000.05","changePrice":"-10"},
        {"symbol":"ETH-BTC","last":"0.03"}]})");
    const auto overview = json::parse(R"({"currency":"USDT","accountEquity":50.2})");
    // Bitcoin is 0.1 * 90000.1 = 9000.01, altcoins 2 * 3000.05 = 6000.10, and stable coins 100.10
    // plus the futures equity 50.2 = 150.30.
    const auto s = balance_statistics(accounts, tickers, overview);
    EXPECT_EQ(s.at("BalanceBitcoin"), "9000.01");
    EXPECT_EQ(s.at("BalanceAltcoins"), "6000.10");
    EXPECT_EQ(s.at("BalanceStable"), "150.30");
    EXPECT_EQ(s.at("TodayBalanceReal"), "15150.41");
    // Each amount times its price change: 0.1 * 1000 - 2 * 10 = 80.
    EXPECT_EQ(s.at("TodayGainReal"), "80.00");
    // 9000.01 of 15150.41 is 59.40 percent, printed without the trailing zero.
    EXPECT_EQ(s.at("BalanceBitcoinPercent"), "59.4");
    const auto& deals = s.at("Deals").as_array();
    // Four accounts and one row for the futures equity, which comes last. The coin without a price
    // keeps its row but adds nothing to the sums.
    ASSERT_EQ(deals.size(), 5u);
    EXPECT_TRUE(deals[2].at("Value").is_null()) << "a coin without a price is not guessed";
    EXPECT_EQ(deals[4].at("Symbol"), "USDT-futures");
}

TEST(ExchangeActions, ChecksRequestsBeforeAnythingIsSent) {
    struct Case {
        QueryMap query;
        const char* code;
    };
    // Each query has a single fault and is otherwise complete, so the code that comes back can be
    // traced to that fault.
    for (const auto& c :
         std::vector<Case>{{{{"currentQuantity", "4"}, {"parts", "2"}}, "exchange.symbol_missing"},
                           {{{"symbol", "X/../Y"}, {"currentQuantity", "4"}, {"parts", "2"}},
                            "exchange.bad_symbol"},
                           {{{"symbol", "XBTUSDTM"}, {"currentQuantity", "0"}, {"parts", "2"}},
                            "exchange.zero_quantity"},
                           {{{"symbol", "XBTUSDTM"}, {"currentQuantity", "4"}, {"parts", "0"}},
                            "exchange.bad_parts"},
                           {{{"symbol", "XBTUSDTM"},
                             {"currentQuantity", "4"},
                             {"parts", "2"},
                             {"leverage", "500"}},
                            "exchange.bad_leverage"}}) {
        auto r = parse_reduce_futures(c.query);
        ASSERT_FALSE(r) << c.code;
        EXPECT_EQ(r.error().code, c.code);
    }
    // The spot sale is paid in USDT, so USDT itself cannot be the asset to reduce.
    EXPECT_EQ(parse_reduce_spot({{"asset", "USDT"}, {"currentQuantity", "5"}, {"parts", "2"}})
                  .error()
                  .code,
              "exchange.stablecoin");
    EXPECT_EQ(parse_order_id({}).error().sentence, "Order ID is missing");
    EXPECT_EQ(parse_order_id({{"orderId", "a/b"}}).error().code, "exchange.bad_order_id");
}

TEST(ExchangeActions, RoundsOrderSizesDownAndRefusesBelowTheMinimum) {
    auto futures = parse_reduce_futures({{"symbol", "XBTUSDTM"},
                                         {"currentQuantity", "-7"},
                                         {"parts", "2"},
                                         {"isCrossMargin", "false"}});
    ASSERT_TRUE(futures);
    // A short position is reduced by buying. Half of 7 is 3.5 contracts, rounded down to 3 whole
    // lots, so a part never exceeds its share.
    auto order = futures_reduce_order(*futures, Decimal::from_int(1));
    ASSERT_TRUE(order);
    EXPECT_EQ(order->at("side"), "buy");
    EXPECT_EQ(order->at("size"), 3);
    EXPECT_EQ(order->at("reduceOnly"), true);
    EXPECT_EQ(order->at("marginMode"), "ISOLATED");
    // Half of one contract rounds down to zero lots, which is refused and not sent as an empty
    // order.
    futures->quantity = Decimal::from_int(1);
    EXPECT_EQ(futures_reduce_order(*futures, Decimal::from_int(1)).error().code,
              "exchange.too_small");

    auto spot =
        parse_reduce_spot({{"asset", "BTC"}, {"currentQuantity", "0.123456789"}, {"parts", "3"}});
    ASSERT_TRUE(spot);
    // 0.123456789 / 3 = 0.041152..., cut to the step of 0.0001 gives 0.0411, which is above the
    // minimum of 0.00001.
    auto sell = spot_reduce_order(*spot, *Decimal::parse("0.0001"), *Decimal::parse("0.00001"));
    ASSERT_TRUE(sell);
    EXPECT_EQ(sell->at("size"), "0.0411");
    EXPECT_EQ(sell->at("symbol"), "BTC-USDT");
    // The same 0.0411 against a minimum of 0.1: the order is refused, not raised to the minimum.
    EXPECT_EQ(
        spot_reduce_order(*spot, *Decimal::parse("0.0001"), *Decimal::parse("0.1")).error().code,
        "exchange.below_minimum");
}

TEST(ExchangeMarket, ReadsCandlesOfBothMarketsOldestFirst) {
    // Spot rows hold time, open, close, high, low in that order, with the close before the high.
    // They arrive newest first here and are turned round; a row too short to read is dropped.
    const auto spot = parse_candles(Market::Spot, json::parse(R"([
        ["1700003600","101","102","103","100","5.5","555"],
        ["1700000000","100","101","101.5","99.5","4","400"],
        ["bad"]])"));
    ASSERT_EQ(spot.size(), 2u);
    EXPECT_EQ(spot[0].time_s, 1700000000);
    EXPECT_EQ((std::vector<std::string>{spot[0].open, spot[0].high, spot[0].low, spot[0].close}),
              (std::vector<std::string>{"100", "101.5", "99.5", "101"}));
    // Futures rows differ in three ways: time in milliseconds, numbers in place of text, and the
    // close after high and low.
    const auto fut = parse_candles(
        Market::Futures, json::parse(R"([[1700000000000, 90000.5, 90100, 89900, 90050, 12]])"));
    ASSERT_EQ(fut.size(), 1u);
    EXPECT_EQ(fut[0].time_s, 1700000000);
    EXPECT_EQ(fut[0].close, "90050");

    // The interval is given in minutes and the range in seconds. Spot names the interval, so 240
    // becomes 4hour, and keeps the seconds; futures takes the minutes as they are and wants
    // milliseconds, so 10 becomes 10000.
    auto spot_call = candles_call(Market::Spot, "BTC-USDT", 240, 10, 20);
    ASSERT_TRUE(spot_call);
    EXPECT_EQ(path_with_query(*spot_call),
              "/api/v1/market/candles?type=4hour&symbol=BTC-USDT&startAt=10&endAt=20");
    auto fut_call = candles_call(Market::Futures, "XBTUSDTM", 60, 10, 20);
    EXPECT_EQ(path_with_query(*fut_call),
              "/api/v1/kline/query?symbol=XBTUSDTM&granularity=60&from=10000&to=20000");
    // Spot has no name for a 7 minute candle, so no call is built.
    EXPECT_FALSE(candles_call(Market::Spot, "BTC-USDT", 7, 0, 1));
}

TEST(ExchangeMarket, ListsInstrumentsOfOneBaseAssetInBothMarkets) {
    const auto symbols = json::parse(R"([
        {"symbol":"BTC-USDT","baseCurrency":"BTC","quoteCurrency":"USDT","baseIncrement":"0.00000001",
         "baseMinSize":"0.00001","takerFeeRate":"0.001"},
        {"symbol":"ETH-USDT","baseCurrency":"ETH","quoteCurrency":"USDT"}])");
    const auto contracts = json::parse(R"([
        {"symbol":"XBTUSDTM","baseCurrency":"XBT","multiplier":0.001,"lotSize":1,"isInverse":false,
         "settleCurrency":"USDT","takerFeeRate":0.0006},
        {"symbol":"XBTUSDM","baseCurrency":"XBT","multiplier":-1,"lotSize":1,"isInverse":true,
         "settleCurrency":"XBT"},
        {"symbol":"ETHUSDTM","baseCurrency":"ETH"}])");
    // The asset is matched without regard to case, and the futures market lists bitcoin as XBT, so
    // "btc" has to find both spellings. The two ETH entries must stay out.
    const auto found = instruments("btc", symbols, contracts);
    ASSERT_EQ(found.at("Spot").as_array().size(), 1u);
    EXPECT_EQ(found.at("Spot").as_array()[0].at("BaseIncrement"), "0.00000001");
    const auto& futures = found.at("Futures").as_array();
    ASSERT_EQ(futures.size(), 2u);
    // The multiplier is a JSON number in the contract and becomes plain decimal text, in line with
    // the spot increments.
    EXPECT_EQ(futures[0].at("Multiplier"), "0.001");
    EXPECT_EQ(futures[1].at("IsInverse"), true);
    // The change rate is passed on as the fraction the exchange sends; 0.0123 means 1.23 percent.
    EXPECT_EQ(
        stats_row(json::parse(R"({"symbol":"BTC-USDT","last":"90000","changeRate":"0.0123"})"))
            .at("ChangeRate"),
        "0.0123");
}

}  // namespace
}  // namespace brevant::engine::exchange
