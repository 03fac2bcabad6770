#pragma once
// The pure half of the forecast endpoints: reading requests and shaping answers, apart from
// storage and threads so it is tested directly.
#include <boost/json.hpp>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "forecast/bars.hpp"
#include "forecast/evaluation.hpp"
#include "forecast/price_methods.hpp"
#include "forecast/volatility.hpp"

namespace brevant::engine::forecast {

inline constexpr int kMaxHorizon = 5000;
inline constexpr std::size_t kMaxHistoryBars = 5000;
// Bars read for a forecast when the request names no lookback.
inline constexpr std::size_t kDefaultFitBars = 1000;

// Symbols are names, never paths or SQL: a letter or digit, then letters, digits and ._-#/, up to
// 32 characters.
bool valid_symbol(std::string_view s);

// "2024-05-01 13:00:00" (UTC) or seconds since 1970.
std::optional<std::int64_t> parse_as_of(std::string_view text);

int default_season(const Timeframe& tf);

struct PriceRequest {
    std::string symbol;
    Timeframe timeframe;
    std::string method;
    int horizon;
    std::string target;  // "price" or "return"
    std::optional<std::size_t> lookback;
    double ci_alpha;
    std::optional<std::int64_t> as_of;
    boost::json::object params;
    std::optional<std::string> dimred_method;
};
std::expected<PriceRequest, std::string> read_price_request(const boost::json::object& body);

struct VolatilityRequest {
    std::string symbol;
    Timeframe timeframe;
    std::string method;
    int horizon;
    Proxy proxy;
    std::optional<std::int64_t> as_of;
    boost::json::object params;
};
std::expected<VolatilityRequest, std::string> read_volatility_request(
    const boost::json::object& body);

struct BacktestRequest {
    std::string symbol;
    Timeframe timeframe;
    EvaluationRequest evaluation;
};
std::expected<BacktestRequest, std::string> read_backtest_request(const boost::json::object& body);

// Bar start times after the last one, `horizon` of them.
std::vector<std::int64_t> future_times(const Timeframe& tf, std::int64_t last, int horizon);

boost::json::array method_catalogue(const std::vector<MethodInfo>& methods);
boost::json::object price_catalogue();
boost::json::object dimred_catalogue();
// A method name that the engine lists but cannot run here: the sentence saying what it needs.
std::optional<std::string> unavailable_reason(std::string_view method);

boost::json::object backtest_answer(const std::vector<MethodEvaluation>& results, int spacing);

}  // namespace brevant::engine::forecast
