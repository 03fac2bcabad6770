#pragma once
// Per-user folders derived from the product's identity.
#include <expected>
#include <filesystem>
#include <string>

namespace brevant::platform {

// The engine's data and sidecar.lock live here ("./Brevant" when no home can be found).
std::filesystem::path host_data_dir();
// The log file's folder.
std::filesystem::path log_dir();
// The web view's profile (data) and its caches.
std::filesystem::path webview_data_dir();
std::filesystem::path webview_cache_dir();
// A private folder for the single-instance socket.
std::filesystem::path runtime_dir();

// Creates the host data folder with its parents; the error text names the path and the cause.
[[nodiscard]] std::expected<std::filesystem::path, std::string> ensure_host_data_dir();

}  // namespace brevant::platform
