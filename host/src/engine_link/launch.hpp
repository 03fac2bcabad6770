#pragma once
// Building the engine command: the program beside the host, its folders and environment.
#include <expected>
#include <filesystem>
#include <string>

#include "supervisor/engine_host.hpp"

namespace brevant {

struct LaunchPaths {
    // The host's own executable, or why it cannot be found.
    std::expected<std::filesystem::path, std::string> executable;
    // The host data folder; created with its parents.
    std::filesystem::path data_dir;
    // Test builds run another program than the Brevant beside the host.
    std::filesystem::path program_override;
};

// The command for the engine, or the text that tells the user why there is none.
[[nodiscard]] std::expected<EngineCommand, std::string> build_engine_command(
    const LaunchPaths& paths);

}  // namespace brevant
