/*
 * Builds the messages that put a strategy's question to the model, and holds the table of
 * strategies that jobs and batches look up. strategy_messages() writes the bars and a summary,
 * adds the text of context_text() when there is a context, and for the global strategy adds the
 * other strategies' plans. Bar prices stay integers through the arithmetic and become decimals
 * only in units_text(). The code reads no storage; everything comes in through its arguments.
 */
#include "bots/strategy_prompt.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace brevant::engine::bots {

namespace {

// The order counts, because the scheduled jobs pick entries by index. The first member is the key
// that code compares; the label and the method text go into the system message.
constexpr std::array kStrategies{
    Strategy{"default", "Chart",
             "price action on the chart: trend, market structure, support and resistance"},
    Strategy{"python", "Stats",
             "statistics of the series: returns, volatility, ranges and mean reversion"},
    Strategy{"graph", "SmartM",
             "smart-money concepts: liquidity pools, order blocks and fair value gaps"},
    Strategy{"global", "Global",
             "the consensus of the other strategies' current trade plans checked against the "
             "chart"},
};

// The answer is later read by extract_orders(), which accepts one strict shape, so a change to the
// block or its fields here has to be matched there.
constexpr std::string_view kAnswerFormat =
    "End your answer with exactly one fenced block tagged json holding "
    "{\"orders\": [...]} and nothing else. Each order has OrderType (Buy, Sell, BuyLimit, "
    "SellLimit, BuyStop or SellStop), Direction (\"long\" for Buy orders, \"short\" for Sell "
    "orders), Entry, SL and TP as decimal numbers (SL < Entry < TP for long, TP < Entry < SL for "
    "short), optional Volume in lots, PWin (the probability from 0 to 1 that TP is reached before "
    "SL) and Reason (one or two sentences). Give an empty list when there is no trade worth "
    "taking. Never invent prices that the data does not support.";

std::string utc_text(std::int64_t seconds) {
    const std::chrono::sys_seconds t{std::chrono::seconds(seconds)};
    return fmt::format("{:%Y-%m-%d %H:%M}", t);
}

}  // namespace

// Each of the three parts writes at least one line, so missing positions, deals or forecast are
// stated to the model rather than silently absent.
std::string context_text(std::string_view symbol, const PromptContext& c) {
    std::string out;
    if (c.positions.empty()) {
        out += fmt::format("The trading records hold no open position or pending order of {}.\n",
                           symbol);
    } else {
        out += fmt::format(
            "Open positions and pending orders of {} (ticket, kind, side, lots, opened, open "
            "price, SL, TP, profit):\n",
            symbol);
        for (const auto& p : c.positions)
            out += fmt::format("{},{},{},{},{},{},{},{},{}\n", p.ticket, p.kind, p.side, p.lots,
                               p.open_time, p.open_price, p.stop_loss, p.take_profit, p.profit);
        // Tells the model that the list was cut; a count of 0 writes nothing.
        if (c.positions_left_out) out += fmt::format("({} more left out.)\n", c.positions_left_out);
    }
    if (c.deals.empty()) {
        out += fmt::format("The trading records hold no deal of {} in the last {} days.\n", symbol,
                           kPromptDealDays);
    } else {
        out += fmt::format(
            "Recent deals of {}, oldest first (time, side, entry, lots, price, profit):\n", symbol);
        for (const auto& d : c.deals)
            out += fmt::format("{},{},{},{},{},{}\n", d.time, d.side, d.entry, d.lots, d.price,
                               d.profit);
        if (c.deals_left_out) out += fmt::format("({} older deals left out.)\n", c.deals_left_out);
    }
    const auto& f = c.forecast;
    // Empty steps are the sign that there is no forecast; unavailable then holds the reason.
    if (f.steps.empty()) {
        out +=
            fmt::format("The engine's {} forecast is not available: {}\n", f.method, f.unavailable);
    } else {
        // The 80% is fixed text that matches kForecastAlpha of 0.2 (1 − 0.2 = 0.8); change both
        // together.
        out += fmt::format(
            "The engine's {} forecast{} of the next {} bars (UTC start, mean, 80% interval low, "
            "high):\n",
            f.method, f.model.empty() ? "" : " (" + f.model + ")", f.steps.size());
        for (const auto& s : f.steps)
            out += fmt::format("{},{},{},{}\n", s.time, s.mean, s.lower, s.upper);
    }
    return out;
}

std::span<const Strategy> strategies() {
    return kStrategies;
}

// The comparison is exact, case included. The pointer refers to the static table, so it stays
// valid; an unknown key gives null, which callers must check.
const Strategy* find_strategy(std::string_view key) {
    for (const auto& s : kStrategies)
        if (s.key == key) return &s;
    return nullptr;
}

// Symbol BTCUSD and strategy default give "bots:BTCUSD:default". The symbol's case is kept, so
// differently cased spellings make different keys.
std::string stream_key(std::string_view symbol, std::string_view strategy) {
    return fmt::format("bots:{}:{}", symbol, strategy);
}

// Writes a price held in units of 1/100,000,000 as exact decimal text, without passing through
// floating point.
std::string units_text(std::int64_t units) {
    const bool negative = units < 0;
    // The cast comes before the minus, because negating the smallest int64 as a signed value would
    // overflow.
    const auto magnitude =
        negative ? -static_cast<unsigned long long>(units) : static_cast<unsigned long long>(units);
    // 150000000 gives "1.50000000" and then "1.5". The fraction is padded to 8 places, or 5000000
    // would read as 0.5 instead of 0.05. The sign is written separately, since a whole part of 0
    // would lose it.
    std::string text = fmt::format("{}{}.{:08}", negative ? "-" : "", magnitude / 100'000'000ull,
                                   magnitude % 100'000'000ull);
    while (text.back() == '0') text.pop_back();
    // The point stops the loop above from eating zeros of the whole part: 10 goes from
    // "10.00000000" to "10." and then "10".
    if (text.back() == '.') text.pop_back();
    return text;
}

std::vector<brain::ChatMessage> strategy_messages(const PromptInput& in) {
    const auto& bars = in.bars;
    std::string data = fmt::format(
        "Instrument {} on timeframe {}. The last {} bars (UTC start, "
        "open, high, low, close, tick volume), oldest first:\n",
        in.bot.symbol, in.bot.timeframe, bars.size());
    // Both extremes start from the first bar; starting at 0 would leave the lowest low at 0 for
    // positive prices.
    std::int64_t high = bars.empty() ? 0 : bars.front().high;
    std::int64_t low = bars.empty() ? 0 : bars.front().low;
    std::int64_t range_sum = 0;
    for (const auto& b : bars) {
        data +=
            fmt::format("{},{},{},{},{},{}\n", utc_text(b.time), units_text(b.open),
                        units_text(b.high), units_text(b.low), units_text(b.close), b.tick_volume);
        high = std::max(high, b.high);
        low = std::min(low, b.low);
        range_sum += b.high - b.low;
    }
    // Without bars there is no last close and the average would divide by zero. The size is cast
    // so that the division stays signed; it drops any fraction of a unit.
    if (!bars.empty()) {
        data += fmt::format(
            "Summary: last close {}, highest high {}, lowest low {}, average bar range {}.\n",
            units_text(bars.back().close), units_text(high), units_text(low),
            units_text(range_sum / static_cast<std::int64_t>(bars.size())));
    }
    if (in.context) data += context_text(in.bot.symbol, *in.context);
    // Only the global strategy sees other_orders; for the rest they are ignored even when filled.
    if (in.strategy.key == "global") {
        if (in.other_orders.empty()) {
            data += "The other strategies hold no trade plans for this instrument.\n";
        } else {
            data += "Trade plans of the other strategies for this instrument:\n";
            for (const auto& o : in.other_orders)
                data +=
                    fmt::format("- {}: {} {} entry {} SL {} TP {} P(win) {} edge {}: {}\n",
                                o.strategy, o.order.direction, o.order.order_type, o.order.entry,
                                o.order.sl, o.order.tp, o.order.pwin, o.order.edge, o.order.reason);
        }
    }
    // The system message carries the role, the method and the answer format, and the user message
    // carries only the data.
    return {
        {"system",
         fmt::format("You are the {} strategy of a trading assistant. Read the data with {}. "
                     "Write a short analysis, then the trade plan. {}",
                     in.strategy.label, in.strategy.method, kAnswerFormat)},
        {"user", std::move(data)},
    };
}

}  // namespace brevant::engine::bots
