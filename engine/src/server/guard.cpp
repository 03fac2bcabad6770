/*
 * Compares the Host and Origin headers with fixed lists and builds the cross-origin answer
 * headers. Matching is by whole string after lower-casing, so a prefix or a longer name does not
 * pass.
 */
#include "server/guard.hpp"

#include <algorithm>
#include <array>

#include "server/url.hpp"

namespace brevant::engine::server {

bool host_allowed(std::string_view host_header) {
    const std::string host = ascii_lower(host_header);
    return std::ranges::find(contract::kEngineHostNames, host) != contract::kEngineHostNames.end();
}

// An empty origin gets its own verdict, leaving that choice to the caller. The development origin
// passes only when the flag is set.
OriginVerdict check_origin(std::string_view origin, bool allow_dev_origin) {
    if (origin.empty()) return OriginVerdict::Absent;
    static constexpr std::array<std::string_view, 3> kAllowed = {
        kHostOrigin, contract::kEngineOrigins[0], contract::kEngineOrigins[1]};
    const std::string lowered = ascii_lower(origin);
    for (auto allowed : kAllowed)
        if (lowered == allowed) return OriginVerdict::Allowed;
    if (allow_dev_origin && lowered == kDevServerOrigin) return OriginVerdict::Allowed;
    return OriginVerdict::Refused;
}

// Echoes the origin unchecked, so call it only after an Allowed verdict. Vary stops caches from
// reusing one origin's answer for another.
std::vector<std::pair<std::string, std::string>> cors_headers(std::string_view origin) {
    return {
        {"Access-Control-Allow-Origin", std::string(origin)},
        {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
        {"Access-Control-Allow-Headers", "Authorization, Content-Type, Accept, X-Crypto-API-Key"},
        {"Access-Control-Max-Age", "600"},
        {"Vary", "Origin"},
    };
}

}  // namespace brevant::engine::server
