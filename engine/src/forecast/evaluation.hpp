#pragma once
// Rolling-origin evaluation of price methods: fit on the bars up to an anchor, forecast the
// horizon, compare with what followed; anchors step back from the end by `spacing` bars.
#include <boost/json/object.hpp>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "forecast/bars.hpp"
#include "forecast/price_methods.hpp"

namespace brevant::engine::forecast {

struct EvaluationStep {
    std::int64_t anchor_time = 0;
    std::vector<double> forecast, actual;
    std::vector<std::int64_t> forecast_times;
    double mae = 0, rmse = 0;
    bool direction_hit = false;
    double trade_return = 0;  // after slippage on entry and exit; 0 when the forecast is flat
    bool traded = false;
    std::string error;  // set when the method failed at this anchor
};

struct MethodEvaluation {
    std::string method;
    bool success = false;
    std::vector<EvaluationStep> steps;
    double avg_mae = 0, avg_rmse = 0, directional_accuracy = 0, win_rate = 0, avg_trade_return = 0;
};

struct EvaluationRequest {
    int horizon, steps, spacing;
    double slippage_bps;
    std::vector<std::string> methods;
    std::map<std::string, boost::json::object> params;
    FitContext context;
};

// Needs horizon + (steps − 1) × spacing + 30 bars at least; fewer is a sentence.
std::expected<std::vector<MethodEvaluation>, std::string> evaluate(std::span<const Bar> bars,
                                                                   const EvaluationRequest& r);

}  // namespace brevant::engine::forecast
