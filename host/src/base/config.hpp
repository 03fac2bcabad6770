#pragma once
// The host's built-in configuration: identity, window, content policy, updater settings.
// Nothing here is read from a file at run time.
#include <string>
#include <string_view>
#include <vector>

#include "engine_contract.hpp"

namespace brevant::config {

inline constexpr std::string_view kProductName = "Brevant";
extern const std::string_view kVersion;  // "1.0.127", from the build
inline constexpr std::string_view kIdentifier = "com.brevant.desktop";
inline constexpr std::string_view kPackageName = "brevant-desktop";
inline constexpr std::string_view kDescription = "Brevant Desktop Application";

// The custom scheme that serves the embedded UI, and its origin.
using contract::kAssetOrigin;
using contract::kAssetScheme;
inline constexpr std::string_view kDevServerUrl = "http://localhost:4200/";

struct WindowSettings {
    std::string_view label = "main";
    std::string_view title = kProductName;
    int width = 1400;
    int height = 900;
    int min_width = 1024;
    int min_height = 768;
};
inline constexpr WindowSettings kMainWindow{};

// Where the main window starts: the embedded start page, or the development server.
std::string start_url();

// The content security policy of the web UI as one header value.
std::string content_security_policy();

// True when a process name belongs to the product: its lower-cased text starts with "brevant".
bool is_product_process_name(std::string_view name);

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // tried in this order
    std::string public_key;              // base64 of the minisign public key file
};
UpdaterSettings updater_settings();

}  // namespace brevant::config
