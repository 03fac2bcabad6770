#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::entities {

// The adviser and terminal actions of the reference screens: an adviser's state is stored; what
// needs a trading terminal or an AI model says that none is connected.
std::expected<void, std::string> register_adviser_endpoints(server::Router& router,
                                                            Services& services);

}  // namespace brevant::engine::entities
