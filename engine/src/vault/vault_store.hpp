#pragma once
// The one owner of the open vault. Opening, creating and upgrading either succeed completely or
// leave the current vault open and the files as they were.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vault/database.hpp"
#include "vault/recent_vault.hpp"

namespace brevant::engine::vault {

inline constexpr std::string_view kPlainExtension = "sqlite";
inline constexpr std::string_view kSecuredExtension = "brvdb";

struct VaultError {
    enum class Kind { BadRequest, NotFound, Conflict, MigrationFailed, Internal };
    Kind kind;
    std::string message;  // one sentence for the user
};

struct OpenResult {
    bool migrated = false;
    int from_schema = 0;
    int schema = 0;
    std::string backup;  // file name of the pre-upgrade copy, or empty
};

struct NewVault {
    std::filesystem::path path;
    bool secured = false;
    std::optional<std::string> email;
    std::optional<std::string> password;         // the key of a secured vault
    std::optional<std::string> credential_hash;  // the first person's Argon2id hash
};

struct OpenVault {
    Database db;
    std::filesystem::path path;
    bool secured = false;
    int schema = 0;
    std::string token_secret;
};

// Told "migrating-vault" and "backup" while an upgrade runs.
using PhaseListener = std::function<void(std::string_view phase)>;

class VaultStore {
  public:
    explicit VaultStore(const std::filesystem::path& data_dir);

    std::expected<OpenResult, VaultError> open(const std::filesystem::path& path,
                                               std::optional<std::string> password,
                                               const PhaseListener& on_phase = {});
    std::expected<void, VaultError> create(const NewVault& vault);

    OpenVault* current() { return current_ ? &*current_ : nullptr; }
    // Changes whenever another vault is opened, so work that waited can tell it is stale.
    std::uint64_t generation() const { return generation_; }
    std::optional<std::filesystem::path> recent() const { return recent_.load(); }
    void close() { current_.reset(); }

  private:
    std::optional<OpenVault> current_;
    std::uint64_t generation_ = 0;
    RecentVaultRecord recent_;
};

// Whether the name ends with the secured extension (any case); nullopt when neither extension.
std::optional<bool> is_secured_name(const std::filesystem::path& path);

}  // namespace brevant::engine::vault
