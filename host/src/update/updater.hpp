#pragma once
// Updates: `UpdateState`, the check, the update loop, the update commands and their events.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "base/config.hpp"
#include "bridge/command_result.hpp"
#include "update/client.hpp"
#include "update/manifest.hpp"
#include "update/ownership.hpp"

namespace brevant {

// How an install reaches the engine and ends the process. Empty members take the production
// behaviour: the supervisor in `HostContext`, the running install folder, a real relaunch,
// _Exit(0).
struct InstallHooks {
    std::function<void()> stop_engine;    // stop request, then wait for the confirmation
    std::function<void()> resume_engine;  // lifts the stop
    std::function<void()> start_engine;
    std::filesystem::path install_folder;
    std::function<std::expected<void, std::string>(const std::filesystem::path& host)> relaunch;
    std::function<void()> end_process;
};

// Everything the updater is configured with. Production uses the defaults (the build settings);
// tests construct `UpdateState` with their own server, key, trust store and shorter waits.
struct UpdaterOptions {
    config::UpdaterSettings settings = config::updater_settings();
    std::string current_version = std::string(config::kVersion);
    release::Platform platform = release::this_platform();
    update::HttpSettings http;
    std::chrono::milliseconds check_limit = std::chrono::seconds(30);
    std::chrono::milliseconds first_check_delay = std::chrono::seconds(20);
    std::chrono::milliseconds check_interval = std::chrono::seconds(14'400);
    InstallHooks install;
    // The package manager owns the running program's files: checks still report releases, but
    // downloads and installs are refused.
    bool package_managed = update::running_install_owned_by_package_manager();
};

struct StagedRelease {
    update::Release release;
    std::vector<std::uint8_t> bytes;
};

// The update flow's three independent slots. Each lock is held only to copy, replace or take.
class UpdateState {
  public:
    UpdateState();
    explicit UpdateState(UpdaterOptions options);

    const UpdaterOptions& options() const { return options_; }

    std::optional<update::Release> found() const;
    void set_found(std::optional<update::Release> release);

    std::optional<std::string> staged_version() const;
    void stage(StagedRelease staged);
    std::optional<StagedRelease> take_staged();

    // One atomic exchange: true when this call started the download.
    bool begin_download() { return !downloading_.exchange(true); }
    void end_download() { downloading_.store(false); }
    bool downloading() const { return downloading_.load(); }

  private:
    const UpdaterOptions options_;
    mutable std::mutex found_mutex_;
    std::optional<update::Release> found_;
    mutable std::mutex staged_mutex_;
    std::optional<StagedRelease> staged_;
    std::atomic<bool> downloading_{false};
};

// pending_update: the version of the staged release, if any.
std::optional<std::string> pending_update(UpdateState& state);

void check_for_update(HostContext& host, Reply reply);
void download_update(HostContext& host, Reply reply);
void install_update(HostContext& host, Reply reply);

// The setup step's background update loop.
void start_update_loop(HostContext& host);

}  // namespace brevant
