#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::wallets {

// /api/wallets/*: the generic data endpoints of the open vault.
std::expected<void, std::string> register_wallets_endpoints(server::Router& router,
                                                            Services& services);

}  // namespace brevant::engine::wallets
