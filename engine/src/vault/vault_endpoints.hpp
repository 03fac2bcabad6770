#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::vault {

// /api/vault/*: build version, capabilities, the recent vault, creating and switching vaults.
std::expected<void, std::string> register_vault_endpoints(server::Router& router,
                                                          Services& services);

}  // namespace brevant::engine::vault
