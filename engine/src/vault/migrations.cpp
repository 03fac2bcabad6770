#include "vault/migrations.hpp"

#include <fmt/format.h>

namespace brevant::engine::vault {

namespace {

// Schema 1: the settings rows, the people who sign in, and the engine's own secrets (the token
// signing key), which the UI never sees.
constexpr std::string_view kSchema1 = R"sql(
CREATE TABLE settings (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Propertyname TEXT NOT NULL UNIQUE COLLATE NOCASE,
    Value TEXT NOT NULL DEFAULT '',
    Description TEXT NOT NULL DEFAULT ''
);
CREATE TABLE person (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Mail TEXT NOT NULL UNIQUE COLLATE NOCASE,
    Credential TEXT NOT NULL DEFAULT '',
    Privilege TEXT NOT NULL DEFAULT 'GUEST',
    Created TEXT NOT NULL
);
CREATE TABLE engine_secret (
    Name TEXT PRIMARY KEY,
    Value TEXT NOT NULL
);
)sql";

// Schema 2: a person can be switched off or retired without being deleted.
constexpr std::string_view kSchema2 = R"sql(
ALTER TABLE person ADD COLUMN Active INTEGER NOT NULL DEFAULT 1;
ALTER TABLE person ADD COLUMN Retired INTEGER NOT NULL DEFAULT 0;
)sql";

constexpr Migration kMigrations[] = {
    {1, "1_settings_persons_secrets", kSchema1},
    {2, "2_person_active_retired", kSchema2},
};

}  // namespace

std::span<const Migration> vault_migrations() {
    return kMigrations;
}

int latest_version(std::span<const Migration> steps) {
    return steps.empty() ? 0 : steps.back().version;
}

std::vector<std::string> pending_names(std::span<const Migration> steps, int current) {
    std::vector<std::string> out;
    for (const auto& step : steps)
        if (step.version > current) out.emplace_back(step.name);
    return out;
}

std::expected<int, MigrationFailure> run_migrations(Database& db, std::span<const Migration> steps,
                                                    int current) {
    for (const auto& step : steps) {
        if (step.version <= current) continue;
        auto fail = [&](std::string error) {
            return std::unexpected(MigrationFailure{step.version, std::move(error)});
        };
        auto tx = Transaction::begin(db);
        if (!tx) return fail(tx.error());
        if (auto r = db.exec(step.sql); !r) return fail(r.error());
        // PRAGMA takes no parameters; the version is our own integer.
        if (auto r = db.exec(fmt::format("PRAGMA user_version = {}", step.version)); !r)
            return fail(r.error());
        if (auto r = tx->commit(); !r) return fail(r.error());
        current = step.version;
    }
    return current;
}

}  // namespace brevant::engine::vault
