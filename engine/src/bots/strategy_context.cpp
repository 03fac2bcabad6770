/*
 * Gathers a symbol's open positions, recent deals and price forecast, and turns them into text for
 * a prompt. load_prompt_context() drives it: the trading rows pass through open_lines_for() and
 * deal_lines_for(), which filter by symbol, and it then trims each list and counts what it
 * dropped. The bars are loaded once and used twice, converted for the forecast and in stored units
 * for the decimals and step times. A storage error ends the whole load, while a failed forecast
 * only becomes a sentence in the result.
 */
#include "bots/strategy_context.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cmath>

#include "forecast/bar_store.hpp"
#include "forecast/forecast_requests.hpp"
#include "trading/trading_store.hpp"

namespace brevant::engine::bots {

namespace json = boost::json;

namespace {

// The cast to unsigned char is required, since toupper is undefined for a negative char.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A row's member as text: strings as they are, whole numbers written out, anything else "–".
std::string text_of(const json::object& row, std::string_view key) {
    // A floating-point number also ends up as the dash, so prices and amounts show only when the
    // row holds them as strings or whole numbers.
    const auto* v = row.if_contains(key);
    if (!v || v->is_null()) return "–";
    if (v->is_string()) return std::string(v->as_string());
    if (v->is_int64()) return std::to_string(v->as_int64());
    return "–";
}

// A number held as a string counts as absent too and gives the fallback.
std::int64_t int_of(const json::object& row, std::string_view key, std::int64_t fallback) {
    const auto* v = row.if_contains(key);
    return v && v->is_int64() ? v->as_int64() : fallback;
}

// sys_seconds counts from the Unix epoch in UTC, so 0 gives "1970-01-01 00:00". Seconds are cut
// off, not rounded.
std::string minute_text(std::int64_t seconds) {
    return fmt::format("{:%Y-%m-%d %H:%M}",
                       std::chrono::sys_seconds{std::chrono::seconds(seconds)});
}

// Infinity and NaN become the dash. A negative value that rounds to zero loses its sign: -0.004 at
// 2 digits prints "-0.00" and returns "0.00", while "-0.05" keeps its sign because of the 5.
std::string fixed(double v, int digits) {
    if (!std::isfinite(v)) return "–";
    std::string s = fmt::format("{:.{}f}", v, digits);
    if (s.starts_with("-") && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// Indexed by a deal row's Entry number, 0 to 3, so the order matters.
constexpr std::string_view kDealEntries[] = {"in", "out", "in/out", "out by"};

}  // namespace

std::vector<OpenLine> open_lines_for(const json::array& open, std::string_view symbol) {
    const std::string wanted = upper(symbol);
    std::vector<OpenLine> out;
    for (const auto& v : open) {
        if (!v.is_object()) continue;
        const auto& row = v.as_object();
        if (upper(text_of(row, "Symbol")) != wanted) continue;
        // The side is the parity of Type: 0, 2 and 4 read as buy, 1, 3 and 5 as sell.
        out.push_back({.ticket = text_of(row, "Ticket"),
                       .kind = text_of(row, "Kind"),
                       .side = int_of(row, "Type", 0) % 2 == 0 ? "buy" : "sell",
                       .lots = text_of(row, "Lots"),
                       .open_time = text_of(row, "OpenTime"),
                       .open_price = text_of(row, "OpenPrice"),
                       .stop_loss = text_of(row, "StopLoss"),
                       .take_profit = text_of(row, "TakeProfit"),
                       .profit = text_of(row, "Profit")});
    }
    return out;
}

std::vector<DealLine> deal_lines_for(const json::array& deals, std::string_view symbol) {
    const std::string wanted = upper(symbol);
    std::vector<DealLine> out;
    for (const auto& v : deals) {
        if (!v.is_object()) continue;
        const auto& row = v.as_object();
        // The fallback is -1 and not 0, so that a row without a Type is dropped instead of passing
        // as a buy.
        const auto type = int_of(row, "Type", -1);
        // Balance, credit and fee rows are no trades.
        if ((type != 0 && type != 1) || upper(text_of(row, "Symbol")) != wanted) continue;
        // The range test below guards the array index; a missing or unknown Entry shows as the
        // dash.
        const auto entry = int_of(row, "Entry", -1);
        out.push_back({.time = text_of(row, "Time"),
                       .side = type == 0 ? "buy" : "sell",
                       .entry = entry >= 0 && entry < 4 ? std::string(kDealEntries[entry]) : "–",
                       .lots = text_of(row, "Lots"),
                       .price = text_of(row, "Price"),
                       .profit = text_of(row, "Profit")});
    }
    return out;
}

// Finds the fewest decimals that write every open, high, low and close exactly. A price of 1.25 is
// no multiple of 1 or 0.1 but is one of 0.01, so it needs 2; the largest need among the bars wins.
// No bars give 0.
int price_digits(std::span<const forecast::StoredBar> bars) {
    int digits = 0;
    for (const auto& b : bars) {
        for (auto units : {b.open, b.high, b.low, b.close}) {
            std::int64_t scale = forecast::kPriceScale;
            int d = 0;
            while (d < 8 && units % scale != 0) {
                scale /= 10;
                ++d;
            }
            digits = std::max(digits, d);
        }
    }
    return digits;
}

// Leaves steps empty and fills unavailable when there is no forecast; context_text() chooses its
// wording by that.
SymbolForecast forecast_text(std::span<const forecast::StoredBar> bars,
                             const forecast::Timeframe& tf, std::string_view method,
                             const std::expected<forecast::PriceForecast, std::string>& f) {
    SymbolForecast out;
    out.method = std::string(method);
    if (!f) {
        out.unavailable = f.error();
        return out;
    }
    // Must come before bars.back() below, which is undefined on an empty span.
    if (bars.empty() || f->mean.empty()) {
        out.unavailable = "There are no bars to forecast from.";
        return out;
    }
    out.model = f->model;
    const int digits = price_digits(bars);
    const auto times =
        forecast::future_times(tf, bars.back().time, static_cast<int>(f->mean.size()));
    for (std::size_t i = 0; i < f->mean.size(); ++i) {
        // An interval list shorter than the means gives NaN here, which fixed() shows as the dash,
        // instead of a read past the end.
        const double lower = i < f->lower.size() ? f->lower[i] : NAN;
        const double upper = i < f->upper.size() ? f->upper[i] : NAN;
        out.steps.push_back({minute_text(times[i]), fixed(f->mean[i], digits), fixed(lower, digits),
                             fixed(upper, digits)});
    }
    return out;
}

std::expected<PromptContext, std::string> load_prompt_context(vault::Database& db, const Bot& bot,
                                                              const forecast::Timeframe& tf,
                                                              std::int64_t now_seconds) {
    PromptContext context;

    auto open = trading::open_positions(db);
    if (!open) return std::unexpected(open.error().detail);
    context.positions = open_lines_for(*open, bot.symbol);
    // The first 20 are kept: 23 positions leave 20 in the list and 3 in positions_left_out.
    if (context.positions.size() > kPromptPositions) {
        context.positions_left_out = context.positions.size() - kPromptPositions;
        context.positions.resize(kPromptPositions);
    }

    const auto since = std::chrono::sys_seconds{std::chrono::seconds(now_seconds)} -
                       std::chrono::days(kPromptDealDays);
    trading::TimeRange range{.from = fmt::format("{:%Y-%m-%dT%H:%M:%S}", since), .to = {}};
    auto deals_text = trading::deals_in(db, range);
    if (!deals_text) return std::unexpected(deals_text.error().detail);
    boost::system::error_code ec;
    auto deals = json::parse(*deals_text, ec);
    // Text that does not parse to an array leaves the deals empty, and the rest of the context
    // still loads.
    if (!ec && deals.is_array()) {
        auto lines = deal_lines_for(deals.as_array(), bot.symbol);
        if (lines.size() > kPromptDeals) {
            context.deals_left_out = lines.size() - kPromptDeals;
            // Rows come oldest first, so the cut is at the front: of 27 deals the first 7 go. The
            // count above has to be taken before this.
            lines.erase(lines.begin(), lines.end() - kPromptDeals);
        }
        context.deals = std::move(lines);
    }

    forecast::HistoryQuery q;
    q.symbol = bot.symbol;
    q.timeframe = tf;
    q.limit = kForecastFitBars;
    auto history = forecast::load_history(db, q);
    if (!history) return std::unexpected(history.error());
    std::vector<forecast::Bar> bars;
    bars.reserve(history->bars.size());
    for (const auto& b : history->bars) bars.push_back(forecast::to_bar(b));
    // The forecast is fitted to closing prices alone.
    const auto y = forecast::closes(bars);
    const auto f = forecast::forecast_price(kForecastMethod, y, kForecastSteps, kForecastAlpha, {},
                                            {forecast::default_season(tf)});
    // f goes in whole, error included, so a method that fails still yields a context with its
    // reason in the forecast part.
    context.forecast = forecast_text(history->bars, tf, kForecastMethod, f);
    return context;
}

}  // namespace brevant::engine::bots
