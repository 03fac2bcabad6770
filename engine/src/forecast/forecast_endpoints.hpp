#pragma once
// /api/analytics/forecast/...: price history (import, bars, instruments, last price), levels,
// denoising, and the price, volatility and backtest forecasts computed by the engine.
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::forecast {

std::expected<void, std::string> register_forecast_endpoints(server::Router& router, Services& s);

}  // namespace brevant::engine::forecast
