#pragma once
// What a strategy prompt tells the model beside the bars: the symbol's open positions and recent
// deals from the trading records, and the engine's own forecast for the symbol and timeframe.
// Every figure is decimal text; every list is bounded.
#include <boost/json/array.hpp>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/bots_store.hpp"
#include "forecast/bars.hpp"
#include "forecast/price_methods.hpp"
#include "forecast/timeframe.hpp"

namespace brevant::engine::bots {

inline constexpr std::size_t kPromptPositions = 20;
inline constexpr std::size_t kPromptDeals = 20;
// Deals older than this are left out of the prompt.
inline constexpr int kPromptDealDays = 90;
inline constexpr int kForecastSteps = 5;
inline constexpr std::size_t kForecastFitBars = 500;
inline constexpr double kForecastAlpha = 0.2;  // an 80 % interval
inline constexpr std::string_view kForecastMethod = "theta";

struct OpenLine {
    std::string ticket, kind, side, lots, open_time, open_price, stop_loss, take_profit, profit;
};

struct DealLine {
    std::string time, side, entry, lots, price, profit;
};

struct ForecastStep {
    std::string time;  // UTC "yyyy-MM-dd HH:mm"
    std::string mean, lower, upper;
};

struct SymbolForecast {
    std::string method, model;
    std::vector<ForecastStep> steps;
    std::string unavailable;  // why there is none, when `steps` is empty
};

struct PromptContext {
    std::vector<OpenLine> positions;
    std::size_t positions_left_out = 0;
    std::vector<DealLine> deals;  // oldest first, the newest kept
    std::size_t deals_left_out = 0;
    SymbolForecast forecast;
};

// The open positions and pending orders of `symbol` (any case) among the trading records' rows.
std::vector<OpenLine> open_lines_for(const boost::json::array& open, std::string_view symbol);
// The buy and sell deals of `symbol` among the trading records' rows, oldest first.
std::vector<DealLine> deal_lines_for(const boost::json::array& deals, std::string_view symbol);

// Decimals the bars' prices are quoted with (at most 8).
int price_digits(std::span<const forecast::StoredBar> bars);

// The forecast as decimal text at the bars' precision, one step per bar after the last one.
SymbolForecast forecast_text(std::span<const forecast::StoredBar> bars,
                             const forecast::Timeframe& tf, std::string_view method,
                             const std::expected<forecast::PriceForecast, std::string>& f);

// Reads everything above for the bot's symbol on `tf`; a failure is a storage error.
std::expected<PromptContext, std::string> load_prompt_context(vault::Database& db, const Bot& bot,
                                                              const forecast::Timeframe& tf,
                                                              std::int64_t now_seconds);

}  // namespace brevant::engine::bots
