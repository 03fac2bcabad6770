#pragma once
#include <chrono>
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::auth {

inline constexpr std::chrono::seconds kTokenLifetime = std::chrono::hours(24);

// POST /api/token and GET /api/token/bootstrap.
std::expected<void, std::string> register_token_endpoints(server::Router& router,
                                                          Services& services);

}  // namespace brevant::engine::auth
