#pragma once
// Who may talk to the engine: only requests addressed to its loopback name (a page on another
// site that rebinds its DNS name to 127.0.0.1 still sends its own Host), and in browsers only the
// UI's own origins.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine_contract.hpp"

namespace brevant::engine::server {

inline constexpr std::string_view kHostOrigin = contract::kAssetOrigin;
inline constexpr std::string_view kDevServerOrigin = contract::kDevServerOrigin;

bool host_allowed(std::string_view host_header);

enum class OriginVerdict { Absent, Allowed, Refused };
OriginVerdict check_origin(std::string_view origin, bool allow_dev_origin);

// Headers that let the allowed `origin` read the answer (and send the UI's headers in preflight).
std::vector<std::pair<std::string, std::string>> cors_headers(std::string_view origin);

}  // namespace brevant::engine::server
