#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::props {

// /api/props/*: the stored property set of a record, and per-type preferences (record id 0).
std::expected<void, std::string> register_props_endpoints(server::Router& router,
                                                          Services& services);

}  // namespace brevant::engine::props
