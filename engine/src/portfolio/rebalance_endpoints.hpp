#pragma once
// The rebalancing plan, saving suggested targets, the strategy verdicts it is checked against, and
// the newest market-sentiment figures.
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::portfolio {

std::expected<void, std::string> register_rebalance_endpoints(server::Router& router, Services& s);

}  // namespace brevant::engine::portfolio
