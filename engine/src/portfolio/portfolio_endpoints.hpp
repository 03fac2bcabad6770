#pragma once
// The crypto portfolio kept in the vault: coins by hand and cold wallets, their movement over a
// chosen interval, and the rebalancing settings.
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::portfolio {

std::expected<void, std::string> register_portfolio_endpoints(server::Router& router, Services& s);

}  // namespace brevant::engine::portfolio
