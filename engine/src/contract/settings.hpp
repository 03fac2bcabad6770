#pragma once
// What the engine is told at start: its environment variables and its few options.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine_contract.hpp"

namespace brevant::engine {

inline constexpr unsigned short kPort = contract::kEnginePort;
inline constexpr std::string_view kListenAddress = contract::kEngineAddress;
inline constexpr std::chrono::milliseconds kDefaultHubHeartbeat{30'000};

struct EngineSettings {
    std::filesystem::path data_dir;      // BREVANT_DATA_DIR: recent-vault record, logs
    std::filesystem::path resource_dir;  // BREVANT_RESOURCE_DIR
    std::optional<pid_t> parent_pid;     // BREVANT_PARENT_PID: exit when it is gone
    std::string environment;             // ASPNETCORE_ENVIRONMENT ("Desktop" inside the host)
    std::filesystem::path web_root;      // built web UI served at "/"
    std::chrono::milliseconds hub_heartbeat = kDefaultHubHeartbeat;
    std::optional<std::filesystem::path> vault;  // --vault: the vault web mode opens at start

    // The development server's origin is trusted everywhere but in production.
    bool allows_dev_origin() const { return environment != contract::kProductionEnvironment; }
    // Run alone for a browser, as a server install is, rather than under the desktop host.
    bool web_mode() const { return environment != contract::kDesktopEnvironment; }
    // The vault web mode opens at start: --vault, else one in the data folder's vault folder.
    std::filesystem::path web_vault() const;
    // Where a browser lists and creates vault files: the folder of the web-mode vault.
    std::filesystem::path vault_dir() const { return web_vault().parent_path(); }
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the options (`--web-root DIR`, `--vault PATH`, also as `--name=value`) and the environment.
// `default_web_root` is the build's web/dist/browser.
std::expected<EngineSettings, std::string> load_settings(
    std::span<const std::string_view> args, const EnvLookup& env,
    const std::filesystem::path& default_web_root);

}  // namespace brevant::engine
