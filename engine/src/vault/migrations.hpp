#pragma once
// Schema changes of a vault: numbered steps, each run in its own transaction together with the
// version bump, so a vault is always at exactly one schema version. The version is the file's
// `PRAGMA user_version`. Shipped steps never change; a new schema is a new step.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/database.hpp"

namespace brevant::engine::vault {

struct Migration {
    int version;            // the schema version this step produces; steps are 1, 2, 3, ...
    std::string_view name;  // shown in BuildVersion's pendingMigrations
    std::string_view sql;
};

// Every step this build knows, in order.
std::span<const Migration> vault_migrations();

int latest_version(std::span<const Migration> steps);

// Names of the steps a vault at `current` still needs.
std::vector<std::string> pending_names(std::span<const Migration> steps, int current);

struct MigrationFailure {
    int version;  // the step that failed; the vault stays at the version before it
    std::string error;
};

// Applies every step above `current` in order and returns the new version. Stops at the first
// failing step, whose transaction is rolled back.
std::expected<int, MigrationFailure> run_migrations(Database& db, std::span<const Migration> steps,
                                                    int current);

}  // namespace brevant::engine::vault
