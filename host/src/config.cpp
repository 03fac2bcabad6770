/*
 * Derives the start address, the content security policy, a process-name test and the updater
 * settings from constants. The functions share no mutable state, and each call builds its result
 * afresh.
 */
#include "config.hpp"

#include <fmt/format.h>

#include "build_config.hpp"
#include "text.hpp"

namespace brevant::config {

const std::string_view kVersion = build::kVersion;

std::string start_url() {
    if (build::kDevServer) return std::string(kDevServerUrl);
    return fmt::format("{}/index.html", kAssetOrigin);
}

std::string content_security_policy() {
    const std::string asset = std::string(kAssetOrigin);
    const std::vector<std::pair<std::string, std::vector<std::string>>> directives = {
        {"default-src", {"'self'", asset}},
        {"script-src", {"'self'", "'unsafe-eval'", "'unsafe-inline'"}},
        {"style-src", {"'self'", "'unsafe-inline'", "https:", "data:"}},
        {"font-src", {"'self'", "https:", "data:"}},
        {"img-src", {"'self'", "https:", "data:", "blob:"}},
        {"connect-src",
         {"'self'", asset, "http://127.0.0.1:2020", "ws://127.0.0.1:2020", "ws://127.0.0.1:2021",
          "http://localhost:8100", "http://localhost:2020"}},
    };
    std::string policy;
    for (const auto& [name, sources] : directives) {
        // The separator goes before each directive except the first, so the policy has no trailing
        // one.
        if (!policy.empty()) policy += "; ";
        policy += name;
        for (const auto& s : sources) policy += " " + s;
    }
    return policy;
}

// Both sides are lowered and compared as a prefix, so case does not matter and longer names that
// begin with the product name match too.
bool is_product_process_name(std::string_view name) {
    const std::string lowered = text::to_lower(name);
    const std::string product = text::to_lower(kProductName);
    return lowered.starts_with(product);
}

UpdaterSettings updater_settings() {
    const std::string host = build::kReleaseHost;
    // The formatter turns each doubled brace into a single one, so four braces leave two, and the
    // first address keeps {{target}} and {{arch}} as literal placeholders.
    return UpdaterSettings{
        .endpoints = {fmt::format("https://{}/brevant/releases/latest-{{{{target}}}}-{{{{arch}}}}.json", host),
                      fmt::format("https://{}/brevant/releases/latest.json", host)},
        .public_key = build::kUpdaterPublicKey,
    };
}

}  // namespace brevant::config
