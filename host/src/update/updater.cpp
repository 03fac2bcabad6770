/*
 * Runs the updater's commands for the web UI (check, download, install) and a timed background
 * check. Commands post their work to the blocking pool and answer through a Reply, while events
 * tell the UI about progress and results. UpdateState carries a release between the steps: a check
 * records what it found, a download verifies and stages that release, and an install takes the
 * staged one out. The pool tasks and the loop hold the HostContext by reference, so it must
 * outlive them.
 */
#include "update/updater.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/log.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "bridge/events.hpp"
#include "supervisor/state.hpp"
#include "update/install.hpp"
#include "update/signature.hpp"

namespace brevant {

namespace asio = boost::asio;
namespace json = boost::json;
using log::target::kUpdater;

namespace {

std::string invalid_manifest_text(std::string_view err) {
    return fmt::format("The update server returned an invalid release manifest. ({})", err);
}
std::string network_text(std::string_view err) {
    return fmt::format("Could not reach the update server. Check your internet connection. ({})",
                       err);
}
std::string signature_text(std::string_view err) {
    return fmt::format(
        "The downloaded update failed signature verification and was discarded. ({})", err);
}
constexpr std::string_view kTimedOutText =
    "The update server did not answer in time. Try again later.";
constexpr std::string_view kDownloadRunningText = "A download is already in progress";
constexpr std::string_view kNoUpdateText = "No update available";
constexpr std::string_view kNothingStagedText = "No update has been downloaded yet";

// Building an updater only fails on settings it cannot work with.
std::expected<void, std::string> validate_settings(const UpdaterOptions& options) {
    if (options.settings.endpoints.empty())
        return std::unexpected("no update endpoints are configured");
    // The prefix test is case-sensitive, and one bad endpoint fails the whole check even when
    // others are fine.
    for (const auto& endpoint : options.settings.endpoints) {
        if (!endpoint.starts_with("https://")) {
            return std::unexpected(
                fmt::format("the update endpoint {} is not an HTTPS address", endpoint));
        }
    }
    if (options.settings.public_key.empty())
        return std::unexpected("no update public key is configured");
    return {};
}

// The check: a newer release, none, or the text to show.
std::expected<std::optional<update::Release>, std::string> run_check(UpdateState& state) {
    const UpdaterOptions& options = state.options();
    if (auto valid = validate_settings(options); !valid) {
        return std::unexpected("Updater unavailable: " + valid.error());
    }
    auto result = update::fetch_release({
        .endpoints = options.settings.endpoints,
        .current_version = options.current_version,
        .platform = options.platform,
        .limit = options.check_limit,
        .http = options.http,
    });
    if (!result) {
        const auto& error = result.error();
        switch (error.kind) {
            case update::CheckErrorKind::TimedOut:
                log::warn(kUpdater, "[Updater] Check timed out after {}",
                          text::compact_duration(options.check_limit));
                return std::unexpected(std::string(kTimedOutText));
            // A platform with no release yet counts as no update, not as an error. The found
            // release is cleared, so a later download cannot pick up an old one; the other error
            // kinds leave it in place.
            case update::CheckErrorKind::NotPublished:
                log::warn(kUpdater, "[Updater] No release published for this platform yet ({})",
                          error.message);
                state.set_found(std::nullopt);
                return std::optional<update::Release>{};
            case update::CheckErrorKind::InvalidManifest:
                log::warn(kUpdater, "[Updater] Check failed: {}", error.message);
                return std::unexpected(invalid_manifest_text(error.message));
            case update::CheckErrorKind::Network:
                log::warn(kUpdater, "[Updater] Check failed: {}", error.message);
                return std::unexpected(network_text(error.message));
        }
    }
    // Stores an empty result too, so found() follows the latest answer.
    state.set_found(*result);
    return *result;
}

// A missing text is sent as null, so the keys are present in each answer.
json::value optional_json(const std::optional<std::string>& text) {
    return text ? json::value(*text) : json::value(nullptr);
}

json::value information(bool available, std::string_view version, std::string_view current,
                        const std::optional<std::string>& notes,
                        const std::optional<std::string>& date) {
    json::object info;
    info["available"] = available;
    info["version"] = version;
    info["current_version"] = current;
    info["notes"] = optional_json(notes);
    info["date"] = optional_json(date);
    return info;
}

// The check that tells the web UI: the update information object, or the text to show.
CommandResult notifying_check(HostContext& host) {
    const std::optional<update::Release> checked = BREVANT_TRY(run_check(host.update));
    const std::string& current = host.update.options().current_version;
    // No event goes out when there is no update: the caller gets the answer alone, with the
    // current version in both version fields.
    if (!checked) {
        log::info(kUpdater, "[Updater] Already on the latest version ({})", current);
        return information(false, current, current, std::nullopt, std::nullopt);
    }
    const update::Release& release = *checked;
    log::info(kUpdater, "[Updater] Update available: {}", release.version);
    std::optional<std::string> date;
    if (release.date) date = update::format_pub_date(*release.date);
    json::value info =
        information(true, release.version, release.current_version, release.notes, date);
    // The background loop drops the returned value, so this event is how its finds reach the UI.
    host.events.emit("update-available", info);
    return info;
}

// Steps 2 to 4 of a download: the release to fetch, its bytes, their signature.
std::expected<StagedRelease, std::string> fetch_verified_release(HostContext& host) {
    // This is a copy, so a check running meanwhile cannot change the release under the download. A
    // release already found is used without asking the server again.
    std::optional<update::Release> release = host.update.found();
    if (!release) {
        release = BREVANT_TRY(run_check(host.update));
        if (!release) return std::unexpected(std::string(kNoUpdateText));
    }
    const UpdaterOptions& options = host.update.options();
    auto bytes = update::download_package(
        release->url, options.http,
        [&host](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
            json::object progress;
            progress["downloaded"] = downloaded;
            progress["total"] = total ? json::value(*total) : json::value(nullptr);
            host.events.emit("update-progress", std::move(progress));
        });
    if (!bytes) return std::unexpected(network_text(bytes.error()));
    // The version from the manifest is passed in, so a package signed for another version is
    // refused even though its signature matches.
    if (auto verified = update::verify_package(*bytes, release->signature,
                                               options.settings.public_key, release->version);
        !verified) {
        return std::unexpected(signature_text(verified.error()));
    }
    return StagedRelease{std::move(*release), std::move(*bytes)};
}

// An unexpected exception must not end a pool thread or leave a command unanswered.
template <typename Fn>
auto failure_as_text(Fn&& fn) -> decltype(fn()) {
    // The caught text becomes an ordinary error value, so fn must return an expected whose error
    // can be built from a string. Exceptions not derived from std::exception pass through.
    try {
        return fn();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// A package-managed install is updated by the package manager: the refusal reaches the web UI as
// the failed update it shows.
bool refused_as_package_managed(HostContext& host, std::string_view what, const Reply& reply) {
    // True means the reply has been given, and the caller must return without answering again.
    if (!host.update.options().package_managed) return false;
    const std::string text(update::kPackageManagedText);
    log::warn(kUpdater, "[Updater] {} refused: {}", what, text);
    host.events.emit("update-failed", json::value(text));
    reply(std::unexpected(text));
    return true;
}

void run_download(HostContext& host, const Reply& reply) {
    auto staged = failure_as_text([&] { return fetch_verified_release(host); });
    if (!staged) {
        log::error(kUpdater, "[Updater] Download failed: {}", staged.error());
        host.events.emit("update-failed", json::value(staged.error()));
        // The download flag is released before the reply on both paths, so a caller that tries
        // again from its reply is not turned away.
        host.update.end_download();
        return reply(std::unexpected(staged.error()));
    }
    // Copied first, because the next line moves the release away.
    const std::string version = staged->release.version;
    host.update.stage(std::move(*staged));
    host.events.emit("update-ready", json::value(version));
    log::info(kUpdater, "[Updater] {} downloaded and staged", version);
    // Comes after stage(), so update_loop, which looks at both the flag and the staged version,
    // finds no gap in which to start a check.
    host.update.end_download();
    reply(json::value(version));
}

void stop_engine(HostContext& host) {
    const auto& hook = host.update.options().install.stop_engine;
    // A hook replaces the supervisor call entirely; without one, a supervisor that has not started
    // is left alone.
    if (hook) return hook();
    if (host.supervisor.started()) stop_engine_and_wait(host.supervisor);
}

void bring_engine_back(HostContext& host) {
    const InstallHooks& hooks = host.update.options().install;
    // Setting either hook turns off the supervisor calls for both steps, and a hook left empty is
    // skipped. Resume comes before start in both branches.
    if (hooks.resume_engine || hooks.start_engine) {
        if (hooks.resume_engine) hooks.resume_engine();
        if (hooks.start_engine) hooks.start_engine();
        return;
    }
    if (!host.supervisor.started()) return;
    request_resume(host.supervisor);
    request_start(host.supervisor);
}

// Stops the engine, swaps the new release in, relaunches and ends the process. Answers only when
// one of these failed (or when a test's end_process returns).
std::expected<void, std::string> stop_and_install(HostContext& host, const StagedRelease& staged) {
    const UpdaterOptions& options = host.update.options();
    const InstallHooks& hooks = options.install;
    stop_engine(host);
    // An empty folder setting means the folder of the running install.
    const std::filesystem::path folder =
        hooks.install_folder.empty() ? update::running_install_folder() : hooks.install_folder;
    auto installed = update::install_bundle(staged.bytes, folder, staged.release.version,
                                            options.current_version);
    // An error returned from here on goes back to install_update, which restarts the engine.
    if (!installed) return std::unexpected(installed.error());

    log::info(kUpdater, "[Updater] Installed {}; relaunching", staged.release.version);
    auto relaunched =
        hooks.relaunch ? hooks.relaunch(*installed) : update::relaunch_after_exit(*installed);
    if (!relaunched) return std::unexpected(relaunched.error());
    if (hooks.end_process) {
        hooks.end_process();
    } else {
        // Only our own output streams: stdin's lock may be held by a reader.
        std::fflush(stdout);
        std::fflush(stderr);
        // _Exit runs no destructors or atexit handlers and need not flush, hence the two flushes
        // above. Threads still at work cannot hold up the exit.
        std::_Exit(0);
    }
    return {};
}

asio::awaitable<void> update_loop(HostContext& host) {
    const UpdaterOptions& options = host.update.options();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(options.first_check_delay);
    while (true) {
        // A failed or cancelled wait throws here and ends the loop; the handler in
        // start_update_loop gets the exception.
        co_await timer.async_wait(asio::use_awaitable);
        // A round is skipped while a download runs or a package is staged, but the timer is still
        // set again below, so checks resume once neither holds.
        if (!host.update.downloading() && !host.update.staged_version()) {
            // The check blocks on the network: it runs on the blocking pool, and we wait for it.
            co_await asio::co_spawn(
                host.runtime.blocking(),
                [&host]() -> asio::awaitable<void> {
                    // Answers and errors were logged.
                    (void)failure_as_text([&] { return notifying_check(host); });
                    co_return;
                },
                asio::use_awaitable);
        }
        // Set after the check has finished, so the interval counts from its end and the checks of
        // this loop never overlap.
        timer.expires_after(options.check_interval);
    }
}

}  // namespace

UpdateState::UpdateState() : UpdateState(UpdaterOptions{}) {}
UpdateState::UpdateState(UpdaterOptions options) : options_(std::move(options)) {}

std::optional<update::Release> UpdateState::found() const {
    std::lock_guard lock(found_mutex_);
    return found_;
}

void UpdateState::set_found(std::optional<update::Release> release) {
    std::lock_guard lock(found_mutex_);
    found_ = std::move(release);
}

// Copies just the version, not the package bytes held beside it. The staged slot has its own
// mutex, apart from the found one.
std::optional<std::string> UpdateState::staged_version() const {
    std::lock_guard lock(staged_mutex_);
    if (!staged_) return std::nullopt;
    return staged_->release.version;
}

void UpdateState::stage(StagedRelease staged) {
    std::lock_guard lock(staged_mutex_);
    staged_ = std::move(staged);
}

std::optional<StagedRelease> UpdateState::take_staged() {
    std::lock_guard lock(staged_mutex_);
    // Leaves the slot empty, which a plain move out of the optional would not do. Of two installs
    // at once, one gets the package and the other gets nullopt.
    return std::exchange(staged_, std::nullopt);
}

std::optional<std::string> pending_update(UpdateState& state) {
    return state.staged_version();
}

void check_for_update(HostContext& host, Reply reply) {
    // The check blocks on the network, so it runs on the pool, and the reply is called from a pool
    // thread.
    asio::post(host.runtime.blocking(), [&host, reply = std::move(reply)] {
        reply(failure_as_text([&] { return notifying_check(host); }));
    });
}

void download_update(HostContext& host, Reply reply) {
    if (refused_as_package_managed(host, "Download", reply)) return;
    // The flag is claimed before the work is posted, so a second command is refused even while the
    // first still waits in the queue. run_download gives it back.
    if (!host.update.begin_download())
        return reply(std::unexpected(std::string(kDownloadRunningText)));
    asio::post(host.runtime.blocking(),
               [&host, reply = std::move(reply)] { run_download(host, reply); });
}

void install_update(HostContext& host, Reply reply) {
    if (refused_as_package_managed(host, "Install", reply)) return;
    // From here the package belongs to this install; a failure does not put it back.
    auto staged = host.update.take_staged();
    if (!staged) return reply(std::unexpected(std::string(kNothingStagedText)));
    const std::string version = staged->release.version;
    log::info(kUpdater, "[Updater] Stopping sidecar before installing {}", version);
    asio::post(host.runtime.blocking(), [&host, reply = std::move(reply),
                                         staged = std::move(*staged), version]() mutable {
        std::string error;
        try {
            auto installed = stop_and_install(host, staged);
            if (installed) return;  // the process is ending
            error = installed.error();
        } catch (const std::exception& e) {
            // Joins the path for returned errors, so a throw from the stop or install steps also
            // brings the engine back and answers the caller.
            error = fmt::format("Install task failed: {}", e.what());
        }
        staged.bytes.clear();  // the package is gone: a retry downloads again
        log::error(kUpdater, "[Updater] Install of {} failed: {}; restarting the backend", version,
                   error);
        host.events.emit("update-failed", json::value(error));
        bring_engine_back(host);
        reply(std::unexpected(error));
    });
}

// The loop itself waits on the io context; its checks hop to the blocking pool.
void start_update_loop(HostContext& host) {
    asio::co_spawn(host.runtime.io(), update_loop(host),
                   LogFailure{kUpdater, "[Updater] Update loop ended"});
}

}  // namespace brevant
