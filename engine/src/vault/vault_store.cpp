/*
 * Opens, creates and upgrades vault files and holds the one that is current. Both ways in meet in
 * adopt: open goes through unlock, create through build, which writes the file and then unlocks
 * it. unlock and build are static and use no store state, while adopt changes current_,
 * generation_ and recent_ without a lock, so calls to it must not overlap. Failed checks return
 * early with a VaultError, and current_ is replaced after the last step that can return one.
 */
#include "vault/vault_store.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "log/log.hpp"
#include "server/url.hpp"
#include "vault/migrations.hpp"
#include "vault/records.hpp"
#include "vault/vault_creation.hpp"
#include "vault/vault_path.hpp"

namespace brevant::engine::vault {

namespace {

using Kind = VaultError::Kind;

std::unexpected<VaultError> fail(Kind kind, std::string message) {
    return std::unexpected(VaultError{kind, std::move(message)});
}

// Local time in zero-padded fields of fixed width. tm_year counts from 1900 and tm_mon from 0, so
// 125 and 0 print as 202501.
std::string timestamp_for_name() {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm t{};
    localtime_r(&now, &t);
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                       t.tm_hour, t.tm_min, t.tm_sec);
}

// Copies the whole vault (its write-ahead log folded in first) beside it, keeping its extension so
// the copy opens as a vault of its own.
std::expected<std::string, std::string> take_backup(Database& db, const std::filesystem::path& path,
                                                    int from_schema) {
    // The first column is 1 when another connection kept the log from being folded in; a copy of
    // the file alone would then miss recent writes.
    auto checkpoint = db.scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!checkpoint) return std::unexpected(checkpoint.error());
    if (*checkpoint && std::holds_alternative<std::int64_t>(**checkpoint) &&
        std::get<std::int64_t>(**checkpoint) != 0)
        return std::unexpected("the vault is in use by another program");
    // For home.sqlite at schema 3 the base is home.schema3- plus the time; the loop puts .sqlite
    // back on the end, since is_secured_name goes by the extension.
    const std::string base =
        fmt::format("{}.schema{}-{}", path.stem().string(), from_schema, timestamp_for_name());
    // Two backups in the same second share a base, so later tries add -1 to -99 before the
    // extension.
    for (int n = 0; n < 100; ++n) {
        const std::string name =
            base + (n ? fmt::format("-{}", n) : "") + path.extension().string();
        const auto target = path.parent_path() / name;
        std::error_code ec;
        // With copy_options::none an existing target is an error and is not overwritten, so
        // earlier backups stay intact. Only that error moves on to the next name; another one,
        // such as a full disk, ends the loop.
        if (std::filesystem::copy_file(path, target, std::filesystem::copy_options::none, ec))
            return name;
        if (ec != std::errc::file_exists) return std::unexpected(ec.message());
    }
    return std::unexpected("no free backup file name");
}

// SQLite keeps foreign_keys per connection, so it must be set on each open, while WAL mode is
// stored in the file. Neither can be changed inside a transaction, so call this outside one.
std::expected<void, std::string> configure(Database& db) {
    if (auto r = db.exec("PRAGMA journal_mode = WAL"); !r) return r;
    return db.exec("PRAGMA foreign_keys = ON");
}

// Checks the shape alone: a@b passes (position 1, length 3), while a@ fails because 1 + 1 is not
// below 2.
bool is_valid_email(std::string_view email) {
    const auto at = email.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < email.size() &&
           email.find_first_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

// HOME.BRVDB gives true because the extension is lowered first. A name that is just .brvdb has no
// extension for std::filesystem and gives nullopt.
std::optional<bool> is_secured_name(const std::filesystem::path& path) {
    const std::string ext = server::ascii_lower(path.extension().string());
    if (ext == fmt::format(".{}", kSecuredExtension)) return true;
    if (ext == fmt::format(".{}", kPlainExtension)) return false;
    return std::nullopt;
}

VaultStore::VaultStore(const std::filesystem::path& data_dir)
    : recent_(data_dir), pending_dir_(data_dir / "pending-vaults") {
    remove_unfinished_creations(pending_dir_);
}

// Checks the cheap things first and opens the database last, so a wrong name or a missing file
// does not cost a key derivation. It reads the schema number but upgrades nothing; that is left to
// adopt.
std::expected<UnlockedVault, VaultError> VaultStore::unlock(const std::filesystem::path& given,
                                                            std::optional<std::string> password) {
    const auto normal = normal_vault_path(given.native());
    if (!normal) return fail(Kind::BadRequest, normal.error());
    const auto& path = *normal;
    const auto secured = is_secured_name(path);
    if (!secured)
        return fail(Kind::BadRequest, fmt::format("A vault file ends with .{} or .{}.",
                                                  kPlainExtension, kSecuredExtension));
    std::error_code ec;
    // status follows links, so a link to a vault file is accepted and one whose target is gone
    // counts as missing.
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status))
        return fail(Kind::NotFound, fmt::format("There is no vault file at {}.", path.string()));
    if (!std::filesystem::is_regular_file(status))
        return fail(Kind::BadRequest, fmt::format("{} is not a file.", path.string()));
    if (*secured && (!password || password->empty()))
        return fail(Kind::BadRequest, "This vault is secured; enter its password.");
    // A password given for a plain vault is ignored; for a secured one the check above ensures
    // there is a value to read.
    auto db = Database::open(path, Database::Mode::OpenExisting,
                             *secured ? std::optional<std::string_view>(*password) : std::nullopt);
    if (!db) {
        log::warn("[Vault] Could not open {}: {}", path.string(), db.error());
        return fail(Kind::BadRequest,
                    *secured ? "The password is wrong, or the file is not a secured Brevant vault."
                             : "The file is not a Brevant vault.");
    }
    // SQLite gives a new database user_version 0, so 0 is taken as a database that is not a vault.
    // build runs the migrations before its own call gets here.
    auto version = db->user_version();
    if (!version || *version == 0)
        return fail(Kind::BadRequest, "The file is not a Brevant vault.");
    return UnlockedVault{std::move(*db), path, *secured, *version};
}

std::expected<OpenResult, VaultError> VaultStore::open(const std::filesystem::path& path,
                                                       std::optional<std::string> password,
                                                       const PhaseListener& on_phase) {
    auto unlocked = unlock(path, std::move(password));
    if (!unlocked) return std::unexpected(unlocked.error());
    return adopt(std::move(*unlocked), on_phase);
}

// Takes the vault by value: on an early return its connection goes away with it and current_ still
// holds the previous one. The order matters: the version check comes before the upgrade, the
// backup before the migrations, and the token secret before the swap, because OpenVault stores it.
std::expected<OpenResult, VaultError> VaultStore::adopt(UnlockedVault v,
                                                        const PhaseListener& on_phase) {
    const auto& path = v.path;
    auto* db = &v.db;
    const auto steps = vault_migrations();
    const int latest = latest_version(steps);
    const int version = v.schema;
    if (version > latest)
        return fail(
            Kind::Conflict,
            fmt::format("This vault was made by a newer version of Brevant (schema {}); this "
                        "version reads vaults up to schema {}.",
                        version, latest));

    OpenResult result{
        .path = path, .migrated = false, .from_schema = version, .schema = version, .backup = ""};
    if (version < latest) {
        // The default listener is an empty std::function, which throws when called, so both calls
        // are guarded.
        if (on_phase) on_phase("migrating-vault");
        log::info("[Vault] Upgrading {} from schema {} to {}", path.filename().string(), version,
                  latest);
        if (on_phase) on_phase("backup");
        auto backup = take_backup(*db, path, version);
        if (!backup)
            return fail(
                Kind::MigrationFailed,
                fmt::format(
                    "The vault was not upgraded: its backup copy could not be written ({}).",
                    backup.error()));
        result.backup = *backup;
        log::info("[Vault] Backup saved as {}", result.backup);
        // The setting has no effect inside a transaction, so it is made before the migrations
        // start. configure makes it for vaults that need no upgrade.
        if (auto r = db->exec("PRAGMA foreign_keys = ON"); !r)
            return fail(Kind::Internal, r.error());
        auto upgraded = run_migrations(*db, steps, version);
        if (!upgraded) {
            log::error("[Vault] Migration to schema {} failed: {}", upgraded.error().version,
                       upgraded.error().error);
            return fail(
                Kind::MigrationFailed,
                fmt::format(
                    "The vault could not be upgraded to schema {} ({}); it was left at schema {}. "
                    "A backup copy is {}.",
                    upgraded.error().version, upgraded.error().error, version, result.backup));
        }
        result.migrated = true;
        result.schema = *upgraded;
    }
    if (auto r = configure(*db); !r)
        return fail(Kind::Internal, fmt::format("The vault could not be opened ({}).", r.error()));
    auto secret = ensure_token_secret(*db);
    if (!secret)
        return fail(Kind::Internal,
                    fmt::format("The vault could not be opened ({}).", secret.error()));

    // Moves the connection but copies path, which refers to v.path and is still used below. The
    // previous OpenVault is destroyed here, so pointers obtained from current() before this are no
    // longer valid.
    current_.emplace(
        OpenVault{std::move(v.db), path, v.secured, result.schema, std::move(*secret)});
    // Work that noted the earlier number can now see that its vault was replaced; close leaves the
    // number as it is.
    ++generation_;
    recent_.save(path);
    log::info("[Vault] Opened {} (schema {})", path.filename().string(), result.schema);
    return result;
}

std::expected<UnlockedVault, VaultError> VaultStore::build(
    const NewVault& given, const std::filesystem::path& pending_dir) {
    const auto normal = normal_vault_path(given.path.native());
    if (!normal) return fail(Kind::BadRequest, normal.error());
    NewVault v = given;
    v.path = *normal;
    // The extension must agree with the flag, since unlock decides from the extension whether to
    // use the password.
    const auto secured = is_secured_name(v.path);
    if (!secured || *secured != v.secured)
        return fail(Kind::BadRequest,
                    fmt::format("A {} vault file ends with .{}.", v.secured ? "secured" : "SQLite",
                                v.secured ? kSecuredExtension : kPlainExtension));
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone also counts as a
    // taken name.
    if (std::filesystem::exists(std::filesystem::symlink_status(v.path, ec)))
        return fail(Kind::Conflict, fmt::format("A file already exists at {}; choose another name.",
                                                v.path.string()));
    if (!std::filesystem::is_directory(v.path.parent_path(), ec))
        return fail(Kind::BadRequest,
                    fmt::format("The folder {} does not exist.", v.path.parent_path().string()));
    if (v.secured && (!v.password || v.password->empty()))
        return fail(Kind::BadRequest, "A secured vault needs a password.");
    if (v.email && !is_valid_email(*v.email))
        return fail(Kind::BadRequest, "Enter a valid email address.");
    if (!v.email && v.credential_hash)
        return fail(Kind::BadRequest, "A password needs the email it signs in with.");

    // This is a view into v.password, so v has to outlive the creation below.
    const auto key = v.secured ? std::optional<std::string_view>(*v.password) : std::nullopt;
    // Migrating from 0 builds the schema in the new file; the person and the token secret follow
    // because they need its tables. An email without a hash is stored with an empty one.
    auto made = create_file_atomically(
        v.path, key, pending_dir, [&](Database& db) -> std::expected<void, std::string> {
            if (auto r = db.exec("PRAGMA foreign_keys = ON"); !r) return r;
            if (auto r = run_migrations(db, vault_migrations(), 0); !r)
                return std::unexpected(r.error().error);
            if (v.email)
                if (auto r = insert_person(db, *v.email, v.credential_hash.value_or(""), "ADMIN");
                    !r)
                    return r;
            if (auto r = ensure_token_secret(db); !r) return std::unexpected(r.error());
            return {};
        });
    // The name can be taken between the check above and this point, so the same conflict is
    // reported here too.
    if (!made && made.error().kind == CreationFailure::Exists)
        return fail(Kind::Conflict, fmt::format("A file already exists at {}; choose another name.",
                                                v.path.string()));
    if (!made)
        return fail(Kind::Internal,
                    fmt::format("The vault could not be created ({}).", made.error().reason));
    log::info("[Vault] Created {}", v.path.filename().string());
    return unlock(v.path, v.password);
}

std::expected<OpenResult, VaultError> VaultStore::create(const NewVault& v) {
    auto built = build(v, pending_dir_);
    if (!built) return std::unexpected(built.error());
    return adopt(std::move(*built));
}

}  // namespace brevant::engine::vault
