#pragma once
// What the UI learns at run time: where the engine is, formats, the build name, keys, and which
// screens this engine offers.
#include <boost/json/object.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::config {

inline constexpr std::string_view kBuildName = "desktop";
// What web mode tells a browser: a server install's production build.
inline constexpr std::string_view kWebBuildName = "prod";
inline constexpr int kFirstScreen = 100;
inline constexpr int kLastScreen = 127;

// The document of GET /api/config, keys spelled exactly as the UI reads them. Secrets are only
// filled in for a signed-in caller. `build_name` is kBuildName under the host, kWebBuildName alone.
boost::json::object runtime_config_document(std::string_view crypto_api_key,
                                            std::string_view build_name = kBuildName);

// Screen ids offered to a UI of `build_type` (every screen, for every build this engine serves).
std::vector<int> offered_screens(std::string_view build_type);

// GET /api/config and GET /api/config/features.
std::expected<void, std::string> register_config_endpoints(server::Router& router,
                                                           Services& services);

}  // namespace brevant::engine::config
