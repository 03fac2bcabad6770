#pragma once
// Smoothing of a price column for the chart's denoised overlay. A causal method uses only the
// bars up to each point; a zero-phase one may look at both sides.
#include <boost/json/object.hpp>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::forecast {

struct DenoiseMethod {
    std::string_view name;
    std::string_view description;
};
std::span<const DenoiseMethod> denoise_methods();

// `params` may hold "causality" ("causal" or "zero_phase"; EMA is always causal) and the
// method's own numbers: "span" (ema), "q"/"r" (kalman), "window"/"polyorder" (savgol),
// "window"/"n_sigmas" (hampel).
std::expected<std::vector<double>, std::string> denoise(std::string_view method,
                                                        std::span<const double> x,
                                                        const boost::json::object& params);

}  // namespace brevant::engine::forecast
