/*
 * Derives the run-time settings from build constants, with no state beyond the version. The dev
 * server flag decides the start address, and the release host is placed into both updater
 * endpoints.
 */
#include "base/config.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "build_config.hpp"
#include "content_policy.hpp"

namespace brevant::config {

const std::string_view kVersion = build::kVersion;

std::string start_url() {
    if (build::kDevServer) return std::string(kDevServerUrl);
    return fmt::format("{}/index.html", kAssetOrigin);
}

std::string content_security_policy() {
    return web_ui_content_policy(kAssetOrigin);
}

bool is_product_process_name(std::string_view name) {
    const std::string lowered = text::to_lower(name);
    const std::string product = text::to_lower(kProductName);
    return lowered.starts_with(product);
}

UpdaterSettings updater_settings() {
    const std::string host = build::kReleaseHost;
    // fmt halves doubled braces, so the four around target leave {{target}} in the address as a
    // placeholder; only the single {} is filled with the host here.
    return UpdaterSettings{
        .endpoints = {fmt::format(
                          "https://{}/brevant/releases/latest-{{{{target}}}}-{{{{arch}}}}.json",
                          host),
                      fmt::format("https://{}/brevant/releases/latest.json", host)},
        .public_key = build::kUpdaterPublicKey,
    };
}

}  // namespace brevant::config
