/*
 * Turns the host's folders and executable path into the command that starts the engine. It works
 * through its preconditions in order, creating the data folder, locating the host's own folder and
 * checking that the program exists, and the first failure returns a text for the user. Nothing is
 * started here; the result carries the program, working folder and environment.
 */
#include "engine_link/launch.hpp"

#include <system_error>

#include "base/config.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "engine_contract.hpp"

namespace brevant {

namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& path) {
    return text::repair_utf8(path.string());
}

}  // namespace

std::expected<EngineCommand, std::string> build_engine_command(const LaunchPaths& paths) {
    std::error_code ec;
    // The data folder becomes the engine's working folder, so it must exist before a spawn. A
    // folder that is already there is no error.
    fs::create_directories(paths.data_dir, ec);
    if (ec)
        return std::unexpected("cannot create data dir " + path_text(paths.data_dir) + ": " +
                               ec.message());

    if (!paths.executable)
        return std::unexpected("Cannot locate the app executable: " + paths.executable.error());
    const fs::path app_dir = paths.executable->parent_path();
    // A bare file name such as "host" has no parent, which would leave nothing to look beside.
    if (app_dir.empty())
        return std::unexpected(std::string("App executable has no parent directory"));
    // On Linux the shell's resources sit beside the executable.
    const fs::path resource_dir = app_dir / "resources";

    // An override replaces the program only; the resource folder still follows the host's
    // executable.
    const fs::path program = paths.program_override.empty()
                                 ? app_dir / std::string(config::kProductName)
                                 : paths.program_override;
    const fs::file_status status = fs::status(program, ec);
    // A failed lookup, such as a denied folder, gets the same text as a missing file.
    if (ec || !fs::exists(status))
        return std::unexpected("Sidecar binary not found at " + path_text(program));

    const std::string program_text = path_text(program);
    const std::string data_text = path_text(paths.data_dir);
    const std::string resource_text = path_text(resource_dir);
    log::info(log::target::kSupervisor,
              "[Supervisor] Spawning {} with resource dir: {}, data dir: {}", program_text,
              resource_text, data_text);
    return EngineCommand{
        .program = program,
        .working_dir = paths.data_dir,
        .env = {{std::string(contract::kEnvEnvironment),
                 std::string(contract::kDesktopEnvironment)},
                {std::string(contract::kEnvDataDir), data_text},
                {std::string(contract::kEnvResourceDir), resource_text}},
    };
}

}  // namespace brevant
