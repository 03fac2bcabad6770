#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::demo {

// POST /api/vault/Demo: makes the demo vault in the vault folder (or reopens it), opens it and
// answers a session for its owner, as a sign-in does.
std::expected<void, std::string> register_demo_endpoints(server::Router& router,
                                                         Services& services);

}  // namespace brevant::engine::demo
