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

    // The development server's origin is trusted everywhere but in production.
    bool allows_dev_origin() const { return environment != contract::kProductionEnvironment; }
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the options (`--web-root DIR` or `--web-root=DIR`) and the environment. `default_web_root`
// is the build's web/dist/browser.
std::expected<EngineSettings, std::string> load_settings(
    std::span<const std::string_view> args, const EnvLookup& env,
    const std::filesystem::path& default_web_root);

}  // namespace brevant::engine
