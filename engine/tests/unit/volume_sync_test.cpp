/*
 * Follows exchange balances through two steps that are tested separately. exchange_holdings turns
 * account and ticker JSON into one holding per currency, and plan_volume_sync compares such
 * holdings with the coins already stored. The plan sorts the outcome into updates, inserts and
 * unmatched names. Volumes and prices are compared as text throughout, so their exact spelling
 * matters.
 */
#include "portfolio/volume_sync.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "exchange/portfolio_sync.hpp"

namespace brevant::engine::portfolio {
namespace {

TEST(VolumeSyncPlan, UpdatesKeptCoinsAddsNewOnesAndEmptiesTheRest) {
    const std::vector<ExchangeHolding> holdings = {
        {"BTC", "0.5", "90000"}, {"ETH", "3", ""}, {"PEPE", "1000", "0.00001"}, {"XBT", "1", "1"}};
    // BTC and XBT both map to symbol 10. The first holding wins: coin 100 gets 0.5, and XBT's
    // volume of 1 is neither added nor reported as unmatched.
    const std::map<std::string, std::int64_t> symbols = {{"BTC", 10}, {"ETH", 20}, {"XBT", 10}};
    const ExchangeCoins coins = {{10, {100}}, {30, {300}}};
    const auto plan = plan_volume_sync(holdings, symbols, coins);

    ASSERT_EQ(plan.updates.size(), 2u);
    EXPECT_EQ(plan.updates[0].coin_id, 100);
    EXPECT_EQ(plan.updates[0].volume, "0.5");
    EXPECT_EQ(plan.updates[0].price, "90000");
    EXPECT_EQ(plan.updates[1].coin_id, 300);  // no longer held
    EXPECT_EQ(plan.updates[1].volume, "0");
    // ETH has a symbol but no coin under it, so it is inserted, with its empty price passed on.
    // PEPE has no symbol at all and ends up in unmatched.
    ASSERT_EQ(plan.inserts.size(), 1u);
    EXPECT_EQ(plan.inserts[0].symbol_id, 20);
    EXPECT_EQ(plan.inserts[0].price, "");
    EXPECT_EQ(plan.unmatched, std::vector<std::string>{"PEPE"});
}

TEST(VolumeSyncPlan, NothingHeldEmptiesEveryExchangeCoin) {
    const auto plan = plan_volume_sync({}, {}, {{10, {100}}});
    ASSERT_EQ(plan.updates.size(), 1u);
    EXPECT_EQ(plan.updates[0].volume, "0");
    EXPECT_TRUE(plan.inserts.empty());
}

TEST(VolumeSyncPlan, CoinsSharingASymbolCountTheHoldingOnce) {
    const ExchangeCoins coins = {{10, {100, 101, 102}}, {20, {200, 201}}};
    const auto plan = plan_volume_sync({{"BTC", "0.5", "90000"}}, {{"BTC", 10}}, coins);
    std::vector<std::tuple<std::int64_t, std::string, std::string>> got;
    for (const auto& u : plan.updates) got.emplace_back(u.coin_id, u.volume, u.price);
    // Only the first coin of symbol 10 takes the 0.5; giving it to all three would count 1.5. The
    // other two still receive the price, while coins of a symbol that is not held get volume 0 and
    // an empty price.
    const std::vector<std::tuple<std::int64_t, std::string, std::string>> want = {
        {100, "0.5", "90000"},
        {101, "0", "90000"},
        {102, "0", "90000"},
        {200, "0", ""},
        {201, "0", ""}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(plan.inserts.empty());
}

TEST(ExchangeHoldings, SumsAccountsAndPricesByTheUsdtTickers) {
    const auto accounts = boost::json::parse(R"([
        {"currency": "BTC", "type": "trade", "balance": "0.5"},
        {"currency": "BTC", "type": "main", "balance": "0.25"},
        {"currency": "ETH", "type": "margin", "balance": "9"},
        {"currency": "USDT", "type": "trade", "balance": "10.5"},
        {"currency": "DOGE", "type": "main", "balance": "0"},
        {"currency": "KCS", "type": "main", "balance": "4"}])");
    const auto tickers = boost::json::parse(R"({"ticker": [
        {"symbol": "BTC-USDT", "last": "90000.10"}, {"symbol": "KCS-BTC", "last": "0.0001"}]})");
    const auto held = exchange::exchange_holdings(accounts, tickers);
    std::vector<std::tuple<std::string, std::string, std::string>> got;
    for (const auto& h : held) got.emplace_back(h.currency, h.volume, h.price);
    // BTC adds 0.5 and 0.25 from its trade and main accounts. The margin account and the zero
    // balance are left out. KCS is quoted only against BTC, so its price stays empty, while USDT
    // is priced at 1 without a ticker.
    const std::vector<std::tuple<std::string, std::string, std::string>> want = {
        {"BTC", "0.75", "90000.1"}, {"KCS", "4", ""}, {"USDT", "10.5", "1"}};
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace brevant::engine::portfolio
