#pragma once
// The backtest area: stored Strategy Tester runs, their import, ".set" files, Monte Carlo and the
// walk-forward studies, under /api/backtest.
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::backtest {

std::expected<void, std::string> register_backtest_endpoints(server::Router& router, Services& s);

}  // namespace brevant::engine::backtest
