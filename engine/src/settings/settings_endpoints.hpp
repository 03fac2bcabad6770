#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::settings {

// /api/settings: the schema, the values, saving with per-key checks, reveal, zones, sources.
std::expected<void, std::string> register_settings_endpoints(server::Router& router,
                                                             Services& services);

}  // namespace brevant::engine::settings
