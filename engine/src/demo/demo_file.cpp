#include "demo/demo_file.hpp"

#include "vault/migrations.hpp"
#include "vault/records.hpp"

namespace brevant::engine::demo {

std::expected<void, vault::CreationError> build_demo_vault(const std::filesystem::path& path,
                                                           const std::filesystem::path& pending_dir,
                                                           const DemoOptions& options) {
    return vault::create_file_atomically(
        path, std::nullopt, pending_dir,
        [&](vault::Database& db) -> std::expected<void, std::string> {
            if (auto r = db.exec("PRAGMA foreign_keys = ON"); !r) return r;
            // The file is synced once it is whole and only then takes its name; syncing every one
            // of the generator's transactions would buy nothing.
            if (auto r = db.exec("PRAGMA synchronous = OFF"); !r) return r;
            if (auto r = vault::run_migrations(db, vault::vault_migrations(), 0); !r)
                return std::unexpected(r.error().error);
            if (auto r = vault::ensure_token_secret(db); !r) return std::unexpected(r.error());
            return make_demo_vault(db, options);
        });
}

}  // namespace brevant::engine::demo
