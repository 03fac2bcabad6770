#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::update {

// /api/Update/*: the engine's own view of releases for the Updates card.
std::expected<void, std::string> register_update_endpoints(server::Router& router,
                                                           Services& services);

}  // namespace brevant::engine::update
