#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::support {

// /api/support/*: this engine has no support service; it says so rather than pretend to send.
std::expected<void, std::string> register_support_endpoints(server::Router& router,
                                                            Services& services);

}  // namespace brevant::engine::support
