#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::analytics {

// The performance (hub type 7) and capital (hub type 10) series of the open vault, streamed to
// the connection that asked.
std::expected<void, std::string> register_analytics_endpoints(server::Router& router,
                                                              Services& services);

}  // namespace brevant::engine::analytics
