/*
 * Supplies the list of jobs for the scheduler: the engine's own, followed by those of the bots.
 * The vault backup reads its settings from the open vault, copies it into a partial file in one of
 * two ways, depending on whether it is secured, then renames the file and removes old copies. The
 * jobs here are coroutines that reach services, log and stop requests through a JobContext and
 * answer with a sentence or an error. Another vault may be opened while a job is suspended, so the
 * backup compares vault generations before it trusts its copy.
 */
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sqlcipher/sqlite3.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <fstream>

#include "bots/portfolio_runs.hpp"
#include "bots/strategy_jobs.hpp"
#include "jobs/scheduler.hpp"
#include "jobs/vault_backup.hpp"
#include "settings/settings_schema.hpp"
#include "settings/settings_store.hpp"
#include "update/update_endpoints.hpp"

namespace brevant::engine::jobs {

namespace asio = boost::asio;

namespace {

// Part of the key under which the scheduler stores a job in the vault. After a change the stored
// rows would no longer match, and the jobs would start again from their default schedules.
constexpr std::string_view kSystemGroup = "SYSTEM";
// Pages copied between two looks at the request queue, so a large vault never stalls the engine.
constexpr int kBackupPagesPerStep = 256;
constexpr long long kDefaultBackupsKept = 7;

std::string stamp_now() {
    return fmt::format("{:%Y%m%d-%H%M%S}",
                       std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// Copies a plain vault with SQLite's online backup, a few pages at a time.
asio::awaitable<std::expected<void, std::string>> copy_plain(JobContext& ctx, sqlite3* source,
                                                             const std::filesystem::path& target) {
    // Taken before the first suspension, to tell later whether source still belongs to the open
    // vault.
    const auto generation = ctx.services.vaults.generation();
    auto dest = vault::Database::open(target, vault::Database::Mode::CreateNew, std::nullopt);
    if (!dest) co_return std::unexpected(dest.error());
    sqlite3_backup* backup = sqlite3_backup_init(dest->handle(), "main", source, "main");
    if (!backup) co_return std::unexpected(std::string(sqlite3_errmsg(dest->handle())));
    int rc = SQLITE_OK;
    // Busy and locked are passing states and are tried again; other error codes end the loop and
    // are reported below. Done is tested before the stop request, so a copy that is already
    // complete is not thrown away.
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        rc = sqlite3_backup_step(backup, kBackupPagesPerStep);
        if (rc == SQLITE_DONE) break;
        if (ctx.stop_requested()) {
            sqlite3_backup_finish(backup);
            co_return std::unexpected(std::string("stopped before the copy was complete"));
        }
        // Lets other work queued on the executor run between steps. The vault may change during
        // this wait, so the generation is compared before source is stepped again.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        // A closed vault's connection lingers until the copy lets go of it.
        if (ctx.services.vaults.generation() != generation) {
            sqlite3_backup_finish(backup);
            co_return std::unexpected(std::string("another vault was opened during the copy"));
        }
    }
    // The backup object has to be finished while dest is still open, which is why the early exits
    // in the loop do so too.
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE || finished != SQLITE_OK)
        co_return std::unexpected(std::string(sqlite3_errmsg(dest->handle())));
    co_return std::expected<void, std::string>{};
}

// A secured vault is exported into a file under the same key: the copy stays encrypted.
std::expected<void, std::string> copy_secured(vault::Database& db,
                                              const std::filesystem::path& target) {
    // The vault's connection may not create files, so the copy starts as an empty file of ours
    // (an empty file is a new database to SQLCipher), readable by the owner alone.
    {
        std::ofstream touch(target, std::ios::binary | std::ios::trunc);
        if (!touch)
            return std::unexpected("The backup file " + target.string() + " could not be made.");
    }
    std::error_code perm_ec;
    std::filesystem::permissions(
        target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, perm_ec);
    // Without a KEY clause SQLCipher gives the attached file the key of the main database. The
    // path is bound, so quotes in it need no escaping.
    if (auto r = db.run("ATTACH DATABASE ?1 AS backup_copy", {target.string()}); !r)
        return std::unexpected(r.error());
    // Results are held instead of returned at once, so that the detach below also runs after a
    // failure; otherwise backup_copy would stay attached and the next backup could not use that
    // name.
    auto exported = db.scalar("SELECT sqlcipher_export('backup_copy')");
    // The export leaves out the schema version, which marks the file as a vault.
    auto version = db.user_version();
    auto marked = exported && version
                      ? db.exec(fmt::format("PRAGMA backup_copy.user_version = {}", *version))
                      : std::expected<void, std::string>{};
    auto detached = db.exec("DETACH DATABASE backup_copy");
    if (!exported) return std::unexpected(exported.error());
    if (!version) return std::unexpected(version.error());
    if (!marked) return std::unexpected(marked.error());
    if (!detached) return std::unexpected(detached.error());
    return {};
}

asio::awaitable<JobOutcome> vault_backup(JobContext& ctx) {
    auto* open = ctx.services.vaults.current();
    if (!open)
        co_return std::unexpected(std::string("No vault is open; there is nothing to back up."));
    // Copied out now, because open may no longer be valid once the plain copy has suspended and
    // another vault was opened. Nothing after the copy reads through open.
    const auto vault_path = open->path;
    const bool secured = open->secured;
    auto folder_setting = settings::effective_value(open->db, settings::kBackupFolderKey);
    std::filesystem::path folder = folder_setting && !folder_setting->empty()
                                       ? std::filesystem::path(*folder_setting)
                                       : vault_path.parent_path() / "backups";
    const auto keep =
        settings::effective_integer(open->db, settings::kBackupKeepKey, kDefaultBackupsKept);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        co_return std::unexpected(fmt::format("The backup folder {} could not be made: {}",
                                              folder.string(), ec.message()));
    const auto name = backup_file_name(vault_path, stamp_now());
    const auto target = folder / name;
    // The copy grows under this name and is renamed only when complete, so a broken run does not
    // leave a half-written file under the final name.
    const auto partial = std::filesystem::path(target).concat(".partial");
    std::filesystem::remove(partial, ec);
    ctx.log(fmt::format("Copying {} to {}", vault_path.filename().string(), target.string()));
    const auto generation = ctx.services.vaults.generation();
    // Not a conditional around co_await: g++ 12 destroys such a temporary twice.
    std::expected<void, std::string> copied;
    if (secured) {
        copied = copy_secured(open->db, partial);
    } else {
        auto plain = co_await copy_plain(ctx, open->db.handle(), partial);
        copied = std::move(plain);
    }
    if (copied && ctx.services.vaults.generation() != generation)
        copied = std::unexpected(std::string("another vault was opened during the copy"));
    if (!copied) {
        // ec is not looked at here, so the reason the copy failed is what gets reported.
        std::filesystem::remove(partial, ec);
        co_return std::unexpected("The backup failed: " + copied.error());
    }
    std::filesystem::rename(partial, target, ec);
    if (ec) co_return std::unexpected("The backup could not be named: " + ec.message());
    int removed = 0;
    // At least 1 is passed, so a setting of 0 or below counts as 1 for the removal. A file that
    // cannot be removed is left out of the count and does not fail the backup.
    for (const auto& old :
         backups_to_remove(folder, vault_path, static_cast<std::size_t>(std::max(1LL, keep))))
        if (std::filesystem::remove(old, ec)) ++removed;
    co_return fmt::format("Backup {} written; {} older backups removed, newest {} kept.", name,
                          removed, keep);
}

asio::awaitable<JobOutcome> release_check(JobContext& ctx) {
    auto found = co_await update::check_release_now(ctx.services.pool);
    if (!found) co_return std::unexpected("The release check failed: " + found.error());
    co_return *found;
}

asio::awaitable<JobOutcome> terminals_sync(JobContext& ctx) {
    auto* open = ctx.services.vaults.current();
    if (!open) co_return std::unexpected(std::string("No vault is open."));
    auto bridge = settings::effective_value(open->db, settings::kBridgeUrlKey);
    if (bridge && !bridge->empty())
        ctx.log(
            fmt::format("The terminal bridge {} is set, but this engine has no connector "
                        "for it yet.",
                        *bridge));
    co_return std::string(
        "No trading terminal is connected: no rates, positions or account states were pulled.");
}

}  // namespace

// The schedules are defaults, which a schedule stored in the vault replaces: the backup runs daily
// at 03:00:00, the release check at hours 0, 6, 12 and 18, the terminals job at minutes 0, 5, 10
// and so on. Group and name together must be unique regardless of case, since the scheduler's
// lookup returns the first match.
std::vector<JobDefinition> engine_jobs() {
    std::vector<JobDefinition> all{
        {std::string(kSystemGroup), "VaultBackupJob", "0 0 3 * * ?",
         "Copies the open vault into its backups folder and keeps the newest copies",
         &vault_backup},
        {std::string(kSystemGroup), "ReleaseCheckJob", "0 0 0/6 * * ?",
         "Asks the release server for the latest release (the Updates card)", &release_check},
        {std::string(kSystemGroup), "TerminalsSyncJob", "0 0/5 * * * ?",
         "Sync terminals: pull rates, positions and account state", &terminals_sync},
    };
    for (auto& job : bots::strategy_jobs()) all.push_back(std::move(job));
    for (auto& job : bots::portfolio_run_jobs()) all.push_back(std::move(job));
    return all;
}

}  // namespace brevant::engine::jobs
