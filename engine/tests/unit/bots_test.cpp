/*
 * Checks the road from a chat model's free-text answer to trading orders, and the road back from
 * account records to the prompt text. One group of tests wraps JSON in a fenced block, hands it to
 * extract_orders and expects either a full list with computed ratio and edge or no list at all.
 * The other builds position, deal and forecast lines from JSON records and stored bars, then looks
 * for them in the text of context_text. Prices travel as decimal strings or as integer units of
 * 1e-8, so results are compared as exact text. The tests share only the fence helper and one
 * sample order.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "bots/bots_store.hpp"
#include "bots/order_extraction.hpp"
#include "bots/strategy_context.hpp"
#include "bots/strategy_prompt.hpp"

namespace brevant::engine::bots {
namespace {

// Puts a sentence of prose before the fence, as a chat answer would have, so extraction must find
// the block and cannot simply parse the whole string.
std::string fenced(const std::string& json) {
    return "Gold holds above the range.\n```json\n" + json + "\n```\n";
}

// One order object, without the surrounding list, so tests can join several. Entry, TP and PWin
// are strings while SL and Volume are bare numbers, which makes the extractor accept both
// spellings. The Reason holds a semicolon and parentheses to show that punctuation in it does no
// harm.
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
    // A JSON number comes out as text too, 2390 as "2390", so callers see one form whichever way
    // the model wrote it.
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
    // For a short the sides swap: risk is 110 − 100 = 10 and reward 100 − 95 = 5, giving 0.50. The
    // edge is then 0.2 × 0.5 − 0.8 = -0.70. A negative edge is reported, not refused.
    EXPECT_EQ(orders->front().rr, "0.50");
    EXPECT_EQ(orders->front().edge, "-0.70");
    // Volume may be left out of an order, and the field then stays empty without failing the plan.
    EXPECT_EQ(orders->front().volume, "");
}

// A model may revise itself within one answer, so a later block replaces an earlier one. An empty
// list is a valid result and differs from an error: the first block's order must not come through
// here.
TEST(OrderExtraction, TheLastJsonBlockIsThePlanAndAnEmptyListIsNoTrade) {
    const std::string two =
        fenced(R"({"orders":[)" + kLong + "]}") + "On reflection:\n" + fenced(R"({"orders":[]})");
    auto orders = extract_orders(two);
    ASSERT_TRUE(orders) << orders.error();
    EXPECT_TRUE(orders->empty());
}

TEST(OrderExtraction, MalformedAnswersYieldNoOrder) {
    // The end of an order with a valid probability and reason. It closes the order object but not
    // the list, so each case adds its own "]}" and fails for its levels, type or direction, not
    // for its tail.
    const std::string ok_tail = R"(,"PWin":0.5,"Reason":"r"})";
    // Pairs of a label and an answer that must give no orders. Strictness is the rule here:
    // unknown members are refused at the top level and inside an order, and one bad order discards
    // the good one beside it, so a plan is never carried out in part.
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
    // The loop runs through i = kMaxOrdersPerAnswer, which makes one order more than the limit.
    // The comma is put before each order but the first, keeping the list valid JSON, so only the
    // count can cause the refusal.
    for (std::size_t i = 0; i <= kMaxOrdersPerAnswer; ++i) list += (i ? "," : "") + kLong;
    EXPECT_FALSE(extract_orders(fenced(list + "]}")));
}

TEST(StrategyLog, ABufferKeepsItsNewestCharactersOnACharacterBoundary) {
    std::string text(kMaxLogChars - 1, 'a');
    text += "✓ OK";  // three bytes of the mark straddle the cut
    const std::string kept = log_tail(text);
    EXPECT_LE(kept.size(), kMaxLogChars);
    EXPECT_TRUE(kept.ends_with("✓ OK"));
    // In UTF-8 a byte whose top two bits are 10 continues a character. Text starting with such a
    // byte would begin in the middle of one.
    EXPECT_NE(static_cast<unsigned char>(kept.front()) & 0xC0, 0x80);
    EXPECT_EQ(log_tail("short"), "short");
}

TEST(StrategyPrompt, PricesAreWrittenExactlyFromTheStoredUnits) {
    // One unit is 1e-8, so 240050000000 / 100000000 = 2400.5. Trailing zeros and a bare decimal
    // point are dropped, and small values are padded with zeros: 12345 units need three zeros
    // after the point to fill eight places.
    EXPECT_EQ(units_text(240050000000), "2400.5");
    EXPECT_EQ(units_text(100000000), "1");
    EXPECT_EQ(units_text(-12345), "-0.00012345");
    EXPECT_EQ(stream_key("XAUUSD", "python"), "bots:XAUUSD:python");
    EXPECT_EQ(find_strategy("custom"), nullptr);
}

TEST(StrategyContext, OpenPositionsAndDealsOfTheBotsSymbolOnly) {
    const auto open = boost::json::parse(R"([
        {"Ticket":"11","Kind":"Position","Symbol":"xauusd","Type":0,"Lots":"0.10","OpenTime":"2026-12-01T10:00:00",
         "OpenPrice":"2400.50","StopLoss":null,"TakeProfit":"2421.50","Profit":"12.30"},
        {"Ticket":"12","Kind":"PendingOrder","Symbol":"XAUUSD","Type":3,"Lots":"0.20","OpenTime":"2026-12-02T10:00:00",
         "OpenPrice":"2380.00","StopLoss":"2390.00","TakeProfit":"2360.00","Profit":"0.00"},
        {"Ticket":"13","Kind":"Position","Symbol":"EURUSD","Type":1,"Lots":"1.00"}])")
                          .as_array();
    // The symbol is matched without regard to case, so the record spelled "xauusd" counts.
    // Positions and pending orders are both kept, in the order of the input, and the EURUSD record
    // drops out.
    const auto lines = open_lines_for(open, "XAUUSD");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].side, "buy");
    EXPECT_EQ(lines[0].open_price, "2400.50");
    // A null stop loss is shown as a dash, so the column is never blank in the prompt.
    EXPECT_EQ(lines[0].stop_loss, "–");
    EXPECT_EQ(lines[1].side, "sell");  // a sell limit
    EXPECT_EQ(lines[1].kind, "PendingOrder");

    const auto deals = boost::json::parse(R"([
        {"Time":"2026-12-01T10:00:00","Symbol":"","Type":2,"Profit":"1000.00"},
        {"Time":"2026-12-01T10:05:00","Symbol":"XAUUSD","Type":0,"Entry":0,"Lots":"0.10","Price":"2400.50","Profit":"0.00"},
        {"Time":"2026-12-01T12:00:00","Symbol":"XAUUSD","Type":1,"Entry":1,"Lots":"0.10","Price":"2410.25","Profit":"97.50"},
        {"Time":"2026-12-01T12:30:00","Symbol":"GBPUSD","Type":0,"Entry":0,"Lots":"1.00","Price":"1.27","Profit":"0.00"}])")
                           .as_array();
    // The balance entry with an empty symbol and the GBPUSD deal are left out, leaving two lines.
    // Type 1 reads as a sell and Entry 1 as "out", the closing side of the trade.
    const auto trades = deal_lines_for(deals, "xauusd");
    ASSERT_EQ(trades.size(), 2u);
    EXPECT_EQ(trades[1].side, "sell");
    EXPECT_EQ(trades[1].entry, "out");
    EXPECT_EQ(trades[1].price, "2410.25");
    EXPECT_EQ(trades[1].profit, "97.50");
}

TEST(StrategyContext, TheForecastIsWrittenAtThePricesPrecision) {
    const auto tf = *forecast::parse_timeframe("H1");
    std::vector<forecast::StoredBar> bars{
        {3600, 240050000000, 240100000000, 240000000000, 240012000000, 10}};
    // The digits come from the stored prices: the finest one here is 2400.12, so two. In the next
    // check a price of a single unit, 0.00000001, needs all eight.
    EXPECT_EQ(price_digits(bars), 2);
    EXPECT_EQ(price_digits(std::vector<forecast::StoredBar>{{0, 110000, 110000, 110000, 1, 1}}), 8);
    forecast::PriceForecast f{{2400.126, 2400.5}, {2390.0, -0.001}, {2410.994, 2411}, "Theta"};
    // Step times continue from the last bar: it opens at 3600 seconds, and an H1 step adds 3600,
    // so the first forecast is at 02:00 and the second at 03:00. Values are rounded to the bars'
    // two digits, 2400.126 to 2400.13.
    const auto text = forecast_text(bars, tf, "theta", f);
    ASSERT_EQ(text.steps.size(), 2u);
    EXPECT_EQ(text.model, "Theta");
    EXPECT_EQ(text.steps[0].time, "1970-01-01 02:00");
    EXPECT_EQ(text.steps[0].mean, "2400.13");
    EXPECT_EQ(text.steps[0].upper, "2410.99");
    EXPECT_EQ(text.steps[1].time, "1970-01-01 03:00");
    EXPECT_EQ(text.steps[1].lower, "0.00");  // never a negative zero
    // A failed forecast is carried as its reason with no steps, which lets the prompt say why
    // there are no figures.
    const auto none = forecast_text(bars, tf, "theta", std::unexpected("Too few bars."));
    EXPECT_TRUE(none.steps.empty());
    EXPECT_EQ(none.unavailable, "Too few bars.");
}

TEST(StrategyContext, ThePromptSaysPlainlyWhatTheRecordsHoldAndStaysBounded) {
    // With no records the text must say so in words. A model given silence could take missing data
    // for something else, so each of the three sections has its own sentence.
    PromptContext empty;
    empty.forecast.method = "theta";
    empty.forecast.unavailable = "Too few bars.";
    const auto plain = context_text("XAUUSD", empty);
    EXPECT_NE(plain.find("no open position or pending order of XAUUSD"), std::string::npos);
    EXPECT_NE(plain.find("no deal of XAUUSD in the last 90 days"), std::string::npos);
    EXPECT_NE(plain.find("theta forecast is not available: Too few bars."), std::string::npos);

    PromptContext full;
    // Fills the position list up to its limit and reports three more as left out, so the size
    // check at the end is made with a full position table.
    full.positions.assign(kPromptPositions, OpenLine{"1", "Position", "buy", "0.10", "t", "2400.50",
                                                     "2390.00", "2420.00", "1.00"});
    full.positions_left_out = 3;
    full.deals.push_back({"2026-12-01T12:00:00", "sell", "out", "0.10", "2410.25", "97.50"});
    full.forecast = {"theta", "Theta", {{"2026-12-21 10:00", "2400.13", "2390.00", "2410.99"}}, ""};
    const auto text = context_text("XAUUSD", full);
    EXPECT_NE(text.find("1,Position,buy,0.10,t,2400.50,2390.00,2420.00,1.00\n"), std::string::npos);
    EXPECT_NE(text.find("(3 more left out.)"), std::string::npos);
    EXPECT_NE(text.find("2026-12-01T12:00:00,sell,out,0.10,2410.25,97.50\n"), std::string::npos);
    EXPECT_NE(text.find("theta forecast (Theta) of the next 1 bars"), std::string::npos);
    EXPECT_NE(text.find("2026-12-21 10:00,2400.13,2390.00,2410.99\n"), std::string::npos);
    EXPECT_LT(text.size(), 4000u);
}

}  // namespace
}  // namespace brevant::engine::bots
