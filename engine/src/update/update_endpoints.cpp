/*
 * Serves the update endpoints and runs the release checks behind them, around one shared
 * UpdateArea that holds the install facts, the record and its file. Registration fills the area,
 * loads the stored record, adds the routes and then starts a background loop. The loop, the check
 * endpoint and check_release_now all go through check_now, which fetches the manifest by way of
 * the thread pool, updates the record and saves it. The settings endpoint changes the same record,
 * and the loop picks up the new values at its next look.
 */
#include "update/update_endpoints.hpp"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "contract/off_thread.hpp"
#include "engine_build_info.hpp"
#include "log/log.hpp"
#include "release.hpp"
#include "update/manifest_fetch.hpp"
#include "update/release_view.hpp"

#ifndef BREVANT_RELEASE_HOST
// The default applies only when the build does not define the host itself.
#define BREVANT_RELEASE_HOST "updates.brevant.app"
#endif

namespace brevant::engine::update {

namespace asio = boost::asio;
namespace json = boost::json;
using asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::string_view kRecordFile = "update.json";
// The automatic check looks first a while after start, then every hour whether one is due.
constexpr std::chrono::seconds kFirstAutomaticLook{60};
constexpr std::chrono::hours kAutomaticLookEvery{1};

// Reports success only once the bytes are written, synced and the file closed without error. The
// file is created readable and writable by its owner alone.
bool write_synced(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        // write may take fewer bytes than asked, so the loop drops what was taken and goes on with
        // the rest. A signal before the first byte gives EINTR and is tried again; a result of 0
        // counts as failure, which keeps the loop from spinning.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    return ::close(fd) == 0 && ok;
}

// A rename is a change to the folder, so syncing the file alone does not make the new name
// durable.
bool sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The time is cut to whole seconds because %S would otherwise print a fraction.
std::string now_utc() {
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                       std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// One owner for the record: handlers run on the engine's one I/O thread.
struct UpdateArea {
    InstallFacts facts;
    std::filesystem::path file;
    UpdateRecord record;
    // Kept in memory only, so the first automatic look after a start finds a check due whatever
    // checked_at says. The steady clock keeps the interval right when the wall clock is changed.
    std::optional<std::chrono::steady_clock::time_point> last_attempt;

    void load() {
        // A save cut short by a crash leaves its temporary file; the record itself is whole.
        std::error_code removal;
        std::filesystem::remove(temp_file(), removal);
        std::ifstream in(file);
        // No file is the normal state before the first save, and the default settings stand.
        if (!in) return;
        std::stringstream text;
        text << in.rdbuf();
        boost::system::error_code ec;
        const auto doc = json::parse(text.str(), ec);
        // The unreadable file stays on disk until the next save replaces it.
        if (ec) {
            log::warn("[Update] {} could not be read; the defaults apply", file.string());
            return;
        }
        record = record_from_json(doc);
    }

    // The new record is synced before it replaces the old one and the folder after, so a crash
    // leaves one whole record or the other, and an acknowledged change survives power loss.
    std::expected<void, std::string> save() const {
        std::error_code ec;
        // The error is not looked at here: if the folder is missing after this, opening the
        // temporary file fails and reports it.
        std::filesystem::create_directories(file.parent_path(), ec);
        const auto temp = temp_file();
        if (!write_synced(temp, json::serialize(record_to_json(record)))) {
            std::filesystem::remove(temp, ec);
            return std::unexpected("The update settings could not be saved.");
        }
        std::filesystem::rename(temp, file, ec);
        if (ec) {
            std::filesystem::remove(temp, ec);
            return std::unexpected("The update settings could not be saved.");
        }
        // A failure here is only logged, since the new record is already in place. Reporting an
        // error would make the settings endpoint restore the old values in memory while the file
        // holds the new ones.
        if (!sync_folder(file.parent_path()))
            log::warn("[Update] The folder of {} could not be synced", file.string());
        return {};
    }

    // The name is appended to the full file name, giving "update.json.tmp" in the same folder.
    // Staying in one file system is what lets the rename replace the record in one step.
    std::filesystem::path temp_file() const { return std::filesystem::path(file).concat(".tmp"); }

    Response answer() const { return server::json_response(status_object(facts, record)); }
};

// The area is used again after the wait, so the caller must keep it alive until this finishes.
// Other handlers may change the settings meanwhile; for that reason only the release, the time and
// the error are assigned afterwards, never the whole record.
awaitable<void> check_now(UpdateArea& area, asio::thread_pool& pool) {
    // Set before the fetch, so a failed check also counts as an attempt and the interval runs from
    // the start. With an interval of 1 hour and a 2-second check, the next look comes at least 1 h
    // 2 s after this moment and is due.
    area.last_attempt = std::chrono::steady_clock::now();
    // The job carries its own copy of the url and so never touches the area from another thread.
    auto job = [url = area.facts.manifest_url] { return fetch_manifest(url); };
    auto body = co_await off_thread(pool, std::move(job));
    std::expected<Release, UpdateFault> release =
        body ? parse_release_manifest(*body, release::this_platform().manifest_keys())
             : std::unexpected(body.error());
    if (release) {
        area.record.latest = std::move(*release);
        area.record.checked_at = now_utc();
        area.record.error.reset();
    } else {
        // The earlier release and its time are kept, which is what status_object reports as stale.
        log::warn("[Update] Release check failed: {}", release.error().sentence);
        area.record.error = release.error();
    }
    // A failed save does not fail the check; the result is still served from memory until the
    // engine stops.
    if (auto saved = area.save(); !saved) log::warn("[Update] {}", saved.error());
}

// The shared_ptr is taken by value, so the coroutine itself keeps the area alive while it waits.
awaitable<void> automatic_checks(std::shared_ptr<UpdateArea> area, asio::thread_pool& pool) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(kFirstAutomaticLook);
    co_await timer.async_wait(asio::use_awaitable);
    for (;;) {
        // Read anew in each round, so a changed interval or switch takes effect at the next look,
        // at most about an hour later, without a restart.
        const auto interval = std::chrono::hours(area->record.settings.interval_hours);
        const bool due = !area->last_attempt ||
                         std::chrono::steady_clock::now() - *area->last_attempt >= interval;
        if (area->record.settings.check_enabled && due) co_await check_now(*area, pool);
        timer.expires_after(kAutomaticLookEvery);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

// The area the scheduled release check reaches; registered once at start.
std::weak_ptr<UpdateArea> g_area;

std::string manifest_url() {
    // Tests and private release servers point the engine elsewhere.
    if (const char* v = std::getenv("BREVANT_UPDATE_MANIFEST_URL"); v && *v) return v;
    return fmt::format("https://{}/brevant/releases/latest.json", BREVANT_RELEASE_HOST);
}

}  // namespace

std::expected<void, std::string> register_update_endpoints(server::Router& router, Services& s) {
    auto area = std::make_shared<UpdateArea>();
    // A build without a version compares as 1.0.0, and CurrentSource then says "fallback" so that
    // the number is not taken for a real one.
    const bool from_build = !build_info::kVersion.empty();
    area->facts = InstallFacts{
        .mode = s.settings.environment == "Desktop" ? "desktop" : "server",
        .current = from_build ? std::string(build_info::kVersion) : std::string("1.0.0"),
        .current_source = from_build ? "build" : "fallback",
        .platform = release::this_platform().key(),
        .manifest_url = manifest_url()};
    area->file = s.settings.data_dir / kRecordFile;
    // Loaded before a route or the loop can use the record.
    area->load();
    g_area = area;

    if (auto r = router.add(verb::get, "/api/Update/status", server::Access::Token,
                            [area](Request&) -> awaitable<Response> { co_return area->answer(); });
        !r)
        return r;
    // The handler keeps a reference to the services, which must outlive the router's handlers. A
    // failed check still answers with the status object, where the failure appears as Error and
    // ErrorCode.
    if (auto r = router.add(verb::post, "/api/Update/check", server::Access::Token,
                            [area, &s](Request&) -> awaitable<Response> {
                                co_await check_now(*area, s.pool);
                                co_return area->answer();
                            });
        !r)
        return r;
    if (auto r = router.add(verb::put, "/api/Update/settings", server::Access::Token,
                            [area](Request& req) -> awaitable<Response> {
                                auto body = server::parse_object_body(req);
                                if (!body) co_return body.error();
                                auto settings = settings_from_body(*body, area->record.settings);
                                if (!settings)
                                    co_return server::problem(
                                        status::bad_request, settings.error().sentence,
                                        settings.error().code, settings.error().params);
                                // The old settings come back if the save fails, so memory and
                                // answer never claim a change that was refused. Nothing is awaited
                                // between the change and its undoing, so no other handler on the
                                // I/O thread sees the unsaved values.
                                const auto before = area->record.settings;
                                area->record.settings = *settings;
                                if (auto saved = area->save(); !saved) {
                                    area->record.settings = before;
                                    co_return server::problem(status::internal_server_error,
                                                              saved.error(), "update.save_failed");
                                }
                                co_return area->answer();
                            });
        !r)
        return r;

    // Started last, once all three routes are in place. An exception ends the loop for good, while
    // the endpoints go on working.
    asio::co_spawn(s.io, automatic_checks(area, s.pool), [](std::exception_ptr e) {
        if (e) log::warn("[Update] The automatic release check stopped");
    });
    return {};
}

awaitable<std::expected<std::string, std::string>> check_release_now(asio::thread_pool& pool) {
    // The weak pointer gives nothing before registration or after the area is gone. The locked
    // pointer then holds the area through the check.
    auto area = g_area.lock();
    if (!area) co_return std::unexpected("The release check is not available.");
    co_await check_now(*area, pool);
    // A successful check clears the error, so an error found here means the check failed, even if
    // an older release is still known.
    if (area->record.error) co_return std::unexpected(area->record.error->sentence);
    if (!area->record.latest) co_return std::unexpected("The release server named no release.");
    co_return fmt::format("The latest release is {}; this is {}.", area->record.latest->version,
                          area->facts.current);
}

}  // namespace brevant::engine::update
