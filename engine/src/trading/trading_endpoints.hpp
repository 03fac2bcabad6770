#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::trading {

// /api/deals/*, /api/wallets/TodayPerformance and /api/mt/Health: the trading records of the
// open vault, their import from account history files, and the answers of terminal-only actions.
std::expected<void, std::string> register_trading_endpoints(server::Router& router,
                                                            Services& services);

}  // namespace brevant::engine::trading
