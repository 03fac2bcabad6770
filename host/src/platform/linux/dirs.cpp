/*
 * Computes per-user paths from environment variables, which are read afresh on each call. The log,
 * web view data and cache folders share one lookup: an XDG variable, then HOME, then a path
 * relative to the working directory. The host data folder takes its rule from the engine contract
 * instead. Only ensure_host_data_dir creates a folder.
 */
#include "platform/dirs.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>

#include "base/config.hpp"
#include "engine_contract.hpp"

namespace brevant::platform {

namespace fs = std::filesystem;

namespace {

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::optional<fs::path> xdg_dir(const char* variable, const char* home_fallback) {
    // An empty or relative value counts as unset: with XDG_STATE_HOME=state and HOME=/home/u the
    // result is /home/u/.local/state.
    if (const char* v = std::getenv(variable); v && *v && fs::path(v).is_absolute())
        return fs::path(v);
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / home_fallback;
    return std::nullopt;
}

const std::string kIdentifier(config::kIdentifier);

}  // namespace

fs::path host_data_dir() {
    return contract::default_data_dir([](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the copy.
        const char* v = std::getenv(std::string(name).c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
}

fs::path log_dir() {
    if (auto base = xdg_dir("XDG_STATE_HOME", ".local/state")) return *base / kIdentifier / "logs";
    return fs::path(".") / kIdentifier / "logs";
}

fs::path webview_data_dir() {
    if (auto base = xdg_dir("XDG_DATA_HOME", ".local/share")) return *base / kIdentifier;
    return fs::path(".") / kIdentifier;
}

fs::path webview_cache_dir() {
    if (auto base = xdg_dir("XDG_CACHE_HOME", ".cache")) return *base / kIdentifier;
    return fs::path(".") / kIdentifier / "cache";
}

fs::path runtime_dir() {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v && fs::is_directory(v)) {
        return fs::path(v) / kIdentifier;
    }
    // /tmp is shared, so the user id keeps the folders of different users apart.
    return fs::path("/tmp") / (kIdentifier + "-" + std::to_string(::getuid()));
}

std::expected<fs::path, std::string> ensure_host_data_dir() {
    const fs::path dir = host_data_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // create_directories also returns false for a folder that already exists, so only ec tells a
    // failure.
    if (ec) return std::unexpected("cannot create data dir " + dir.string() + ": " + ec.message());
    return dir;
}

}  // namespace brevant::platform
