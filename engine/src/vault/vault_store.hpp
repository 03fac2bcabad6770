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
    std::filesystem::path path;  // the vault's path in its normal form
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

// A vault file opened and its key derived (the slow part), not yet the current vault.
struct UnlockedVault {
    Database db;
    std::filesystem::path path;
    bool secured = false;
    int schema = 0;
};

class VaultStore {
  public:
    // Removes what creations cut short by a crash left behind.
    explicit VaultStore(const std::filesystem::path& data_dir);

    // Opening is two steps so the key derivation (hundreds of milliseconds for a secured vault)
    // can run off the I/O thread: `unlock` touches no state of the store and may run anywhere,
    // `adopt` upgrades the schema when needed and makes the vault the current one.
    static std::expected<UnlockedVault, VaultError> unlock(const std::filesystem::path& path,
                                                           std::optional<std::string> password);
    std::expected<OpenResult, VaultError> adopt(UnlockedVault unlocked,
                                                const PhaseListener& on_phase = {});
    std::expected<OpenResult, VaultError> open(const std::filesystem::path& path,
                                               std::optional<std::string> password,
                                               const PhaseListener& on_phase = {});

    // Creation likewise: `build` writes the whole file under a temporary name and moves it into
    // place (any thread, filesystem only), then `adopt` opens it.
    static std::expected<UnlockedVault, VaultError> build(const NewVault& vault,
                                                          const std::filesystem::path& pending_dir);
    std::expected<OpenResult, VaultError> create(const NewVault& vault);
    const std::filesystem::path& pending_dir() const { return pending_dir_; }

    OpenVault* current() { return current_ ? &*current_ : nullptr; }
    // Changes whenever another vault is opened, so work that waited can tell it is stale.
    std::uint64_t generation() const { return generation_; }
    std::optional<std::filesystem::path> recent() const { return recent_.load(); }
    void close() { current_.reset(); }

  private:
    std::optional<OpenVault> current_;
    std::uint64_t generation_ = 0;
    RecentVaultRecord recent_;
    std::filesystem::path pending_dir_;
};

// Whether the name ends with the secured extension (any case); nullopt when neither extension.
std::optional<bool> is_secured_name(const std::filesystem::path& path);

}  // namespace brevant::engine::vault
