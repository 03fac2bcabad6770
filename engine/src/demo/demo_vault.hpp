#pragma once
// The demo vault: a household, trading records, backtests and price history made from a fixed
// seed, so a newcomer sees every screen with data before typing anything in. The records are
// written through the areas' own store functions; the same seed and the same day give the same
// records. Each area adds its records in a file of its own (demo_<area>.cpp).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "spending/calendar.hpp"
#include "vault/database.hpp"

namespace brevant::engine::demo {

inline constexpr std::uint64_t kDemoSeed = 20'240'101;
inline constexpr std::string_view kDemoVaultFile = "brevant-demo.sqlite";
inline constexpr std::string_view kDemoOwnerMail = "demo@brevant.example";
// The settings row that marks a vault as the demo; its value is "1".
inline constexpr std::string_view kDemoFlagKey = "Vault.Demo";
// How far back the household ledger and the price history reach.
inline constexpr int kHistoryDays = 730;

struct DemoOptions {
    std::uint64_t seed = kDemoSeed;
    spending::Day today;
    // The Argon2id hash of the owner's password; the password itself is random and never kept.
    std::string owner_credential;
};

// Fills a freshly migrated, empty vault. Writes go through the areas' own transactions; the
// caller builds the file under a temporary name, so a failure leaves no demo vault behind.
std::expected<void, std::string> make_demo_vault(vault::Database& db, const DemoOptions& options);

// Whether the open vault carries the demo mark.
bool is_demo_vault(vault::Database& db);

}  // namespace brevant::engine::demo
