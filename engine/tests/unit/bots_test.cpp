#include <gtest/gtest.h>

#include <string>

#include "bots/bots_store.hpp"
#include "bots/order_extraction.hpp"
#include "bots/strategy_prompt.hpp"

namespace brevant::engine::bots {
namespace {

std::string fenced(const std::string& json) {
    return "Gold holds above the range.\n```json\n" + json + "\n```\n";
}

const std::string kLong =
    R"({"OrderType":"BuyLimit","Direction":"long","Entry":"2400.5","SL":2390,"TP":"2421.5",)"
    R"("Volume":0.1,"PWin":"0.55","Reason":"Breakout (H4) above 2400; volume confirms"})";

TEST(OrderExtraction, AWellFormedPlanGivesItsOrdersWithTheEnginesFigures) {
    auto orders = extract_orders(fenced(R"({"orders":[)" + kLong + "]}"));
    ASSERT_TRUE(orders) << orders.error();
    ASSERT_EQ(orders->size(), 1u);
    const auto& o = orders->front();
    EXPECT_EQ(o.order_type, "BuyLimit");
    EXPECT_EQ(o.direction, "long");
    EXPECT_EQ(o.entry, "2400.5");
    EXPECT_EQ(o.sl, "2390");
    EXPECT_EQ(o.tp, "2421.5");
    EXPECT_EQ(o.volume, "0.1");
    EXPECT_EQ(o.rr, "2.00");     // 21 reward over 10.5 risk
    EXPECT_EQ(o.edge, "+0.65");  // 0.55 × 2 − 0.45
    EXPECT_EQ(o.pwin, "0.55");
}

TEST(OrderExtraction, ShortOrdersAndNegativeEdges) {
    auto orders = extract_orders(
        fenced(R"({"orders":[{"OrderType":"Sell","Direction":"short","Entry":100,"SL":110,"TP":95,)"
               R"("PWin":0.2,"Reason":"weak"}]}})"));
    // The stray brace makes it no JSON at all.
    EXPECT_FALSE(orders);
    orders = extract_orders(
        fenced(R"({"orders":[{"OrderType":"Sell","Direction":"short","Entry":100,"SL":110,"TP":95,)"
               R"("PWin":0.2,"Reason":"weak"}]})"));
    ASSERT_TRUE(orders) << orders.error();
    EXPECT_EQ(orders->front().rr, "0.50");
    EXPECT_EQ(orders->front().edge, "-0.70");
    EXPECT_EQ(orders->front().volume, "");
}

TEST(OrderExtraction, TheLastJsonBlockIsThePlanAndAnEmptyListIsNoTrade) {
    const std::string two =
        fenced(R"({"orders":[)" + kLong + "]}") + "On reflection:\n" + fenced(R"({"orders":[]})");
    auto orders = extract_orders(two);
    ASSERT_TRUE(orders) << orders.error();
    EXPECT_TRUE(orders->empty());
}

TEST(OrderExtraction, MalformedAnswersYieldNoOrder) {
    const std::string ok_tail = R"(,"PWin":0.5,"Reason":"r"})";
    const std::pair<std::string, std::string> cases[] = {
        {"no block at all", "Buy gold at 2400."},
        {"not json", fenced("orders: buy")},
        {"not the orders object", fenced(R"([1,2])")},
        {"extra top member", fenced(R"({"orders":[],"note":"x"})")},
        {"unknown order type",
         fenced(R"({"orders":[{"OrderType":"Market","Direction":"long","Entry":2,"SL":1,"TP":3)" +
                ok_tail + "]}")},
        {"direction against the type",
         fenced(R"({"orders":[{"OrderType":"Buy","Direction":"short","Entry":2,"SL":1,"TP":3)" +
                ok_tail + "]}")},
        {"levels out of order",
         fenced(R"({"orders":[{"OrderType":"Buy","Direction":"long","Entry":2,"SL":3,"TP":4)" +
                ok_tail + "]}")},
        {"missing stop loss",
         fenced(R"({"orders":[{"OrderType":"Buy","Direction":"long","Entry":2,"TP":4)" + ok_tail +
                "]}")},
        {"price as words",
         fenced(R"({"orders":[{"OrderType":"Buy","Direction":"long","Entry":"two","SL":1,"TP":4)" +
                ok_tail + "]}")},
        {"probability above one",
         fenced(R"({"orders":[{"OrderType":"Buy","Direction":"long","Entry":2,"SL":1,"TP":4,)"
                R"("PWin":1.5,"Reason":"r"}]})")},
        {"no reason",
         fenced(R"({"orders":[{"OrderType":"Buy","Direction":"long","Entry":2,"SL":1,"TP":4,)"
                R"("PWin":0.5}]})")},
        {"unknown field",
         fenced(R"({"orders":[{"OrderType":"Buy","Direction":"long","Entry":2,"SL":1,"TP":4,)"
                R"("PWin":0.5,"Reason":"r","Leverage":100}]})")},
        {"one bad order spoils the plan",
         fenced(R"({"orders":[)" + kLong +
                R"(,{"OrderType":"Buy","Direction":"long","Entry":-2,"SL":1,"TP":4)" + ok_tail +
                "]}")},
        {"a block never closed", "```json\n{\"orders\":[]}"},
    };
    for (const auto& [name, answer] : cases) EXPECT_FALSE(extract_orders(answer)) << name;
}

TEST(OrderExtraction, TooManyOrdersAreRefused) {
    std::string list = R"({"orders":[)";
    for (std::size_t i = 0; i <= kMaxOrdersPerAnswer; ++i) list += (i ? "," : "") + kLong;
    EXPECT_FALSE(extract_orders(fenced(list + "]}")));
}

TEST(StrategyLog, ABufferKeepsItsNewestCharactersOnACharacterBoundary) {
    std::string text(kMaxLogChars - 1, 'a');
    text += "✓ OK";  // three bytes of the mark straddle the cut
    const std::string kept = log_tail(text);
    EXPECT_LE(kept.size(), kMaxLogChars);
    EXPECT_TRUE(kept.ends_with("✓ OK"));
    EXPECT_NE(static_cast<unsigned char>(kept.front()) & 0xC0, 0x80);
    EXPECT_EQ(log_tail("short"), "short");
}

TEST(StrategyPrompt, PricesAreWrittenExactlyFromTheStoredUnits) {
    EXPECT_EQ(units_text(240050000000), "2400.5");
    EXPECT_EQ(units_text(100000000), "1");
    EXPECT_EQ(units_text(-12345), "-0.00012345");
    EXPECT_EQ(stream_key("XAUUSD", "python"), "bots:XAUUSD:python");
    EXPECT_EQ(find_strategy("custom"), nullptr);
}

}  // namespace
}  // namespace brevant::engine::bots
