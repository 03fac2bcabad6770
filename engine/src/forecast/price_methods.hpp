#pragma once
// Price forecasting methods computed in the engine: simple benchmarks, exponential smoothing
// (with automatic model choice by AICc), Theta, ARIMA with a stepwise order search, and a linear
// autoregression on returns. Each gives a mean path and a prediction interval from its own
// error model.
#include <boost/json/object.hpp>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::forecast {

struct MethodParam {
    std::string_view name;
    std::string_view type;  // "int", "float", "str"
    std::string_view default_text;
    std::string_view description;
};

struct MethodInfo {
    std::string_view name;
    std::string_view family;
    std::string_view description;
    std::vector<MethodParam> params;
    bool supports_return;
};

const std::vector<MethodInfo>& price_methods();

struct FitContext {
    int default_season;  // bars per natural cycle of the timeframe (a day, a week, a year)
};

struct PriceForecast {
    std::vector<double> mean, lower, upper;
    std::string model;  // the model chosen, for automatic methods ("ETS(A,Ad,N)", "ARIMA(1,1,0)")
};

// Forecasts `horizon` values after `y` with a (1 − ci_alpha) interval. Errors are sentences.
std::expected<PriceForecast, std::string> forecast_price(std::string_view method,
                                                         std::span<const double> y, int horizon,
                                                         double ci_alpha,
                                                         const boost::json::object& params,
                                                         const FitContext& context);

// Exponential smoothing building blocks, exposed for tests.
struct EtsFit {
    std::string name;
    std::vector<double> mean, variance_factor;  // forecast and σ² multipliers per step
    double sigma2;                              // one-step error variance (SSE / n)
    double alpha;                               // the level's smoothing weight
    double aicc;
    int parameters;
};
enum class Trend { None, Additive, Damped };
std::expected<EtsFit, std::string> fit_ets(std::span<const double> y, Trend trend, int season,
                                           int horizon);

}  // namespace brevant::engine::forecast
