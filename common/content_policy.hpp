#pragma once
// The content security policy of the web UI. The host sends it with the embedded pages and the
// engine with the pages of its web mode; one definition keeps the two from drifting apart.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine_contract.hpp"

namespace brevant {

inline std::string web_ui_content_policy(std::string_view asset_origin) {
    const std::string asset(asset_origin);
    const std::string engine_http(contract::kEngineOrigins[0]);
    const std::string engine_local(contract::kEngineOrigins[1]);
    const std::string engine_ws = "ws://" + engine_http.substr(engine_http.find("//") + 2);
    const std::vector<std::pair<std::string, std::vector<std::string>>> directives = {
        {"default-src", {"'self'", asset}},
        {"script-src", {"'self'", "'unsafe-eval'", "'unsafe-inline'"}},
        {"style-src", {"'self'", "'unsafe-inline'", "https:", "data:"}},
        {"font-src", {"'self'", "https:", "data:"}},
        {"img-src", {"'self'", "https:", "data:", "blob:"}},
        {"connect-src",
         {"'self'", asset, engine_http, engine_ws, "ws://127.0.0.1:2021", "http://localhost:8100",
          engine_local}},
    };
    std::string policy;
    for (const auto& [name, sources] : directives) {
        if (!policy.empty()) policy += "; ";
        policy += name;
        for (const auto& s : sources) policy += " " + s;
    }
    return policy;
}

}  // namespace brevant
