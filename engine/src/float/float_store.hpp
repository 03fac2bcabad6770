#pragma once
// The float's rows in the vault. Values reach SQL only as bound parameters.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "float/addresses.hpp"
#include "float/seed_box.hpp"
#include "vault/database.hpp"

namespace brevant::engine::float_wallet {

struct WalletRow {
    SealedSeed sealed;
    FloatAddresses addresses;
    bool ever_funded = false;
};

struct AllowlistRow {
    std::int64_t id = 0;
    int chain = 0;
    std::string address;
    std::string label;
    std::string source;
    std::optional<std::string> exchange_account;
    std::optional<std::string> exchange_network;
    std::string active_from;
    std::string added_at;
};

struct NonceRow {
    int chain = 0;
    std::string address;
    std::string message;
    std::string expires_at;
};

std::expected<std::optional<WalletRow>, std::string> load_wallet(vault::Database& db);
std::expected<void, std::string> insert_wallet(vault::Database& db, const WalletRow& row,
                                               const std::string& now);
// Removes the wallet and everything tied to it (allowlist, nonces).
std::expected<void, std::string> delete_wallet(vault::Database& db);

std::expected<std::vector<AllowlistRow>, std::string> load_allowlist(vault::Database& db);
std::expected<std::optional<AllowlistRow>, std::string> find_allowlist(vault::Database& db,
                                                                       std::int64_t id);
std::expected<bool, std::string> allowlist_has(vault::Database& db, int chain,
                                               const std::string& address);
std::expected<std::int64_t, std::string> insert_allowlist(vault::Database& db,
                                                          const AllowlistRow& row,
                                                          const std::string& proof,
                                                          const std::string& signature);
std::expected<bool, std::string> delete_allowlist(vault::Database& db, std::int64_t id);

// Drops nonces past their time and keeps at most `keep` newest others before adding one.
std::expected<void, std::string> insert_nonce(vault::Database& db, const std::string& nonce,
                                              const NonceRow& row, const std::string& now,
                                              int keep);
std::expected<std::optional<NonceRow>, std::string> find_nonce(vault::Database& db,
                                                               const std::string& nonce);
std::expected<void, std::string> delete_nonce(vault::Database& db, const std::string& nonce);

struct WithdrawalRow {
    std::string utc;
    std::string asset;
    std::string amount;
    std::string to_address;
    int chain = 0;
    std::string tx_hash;
    std::string fee;
    std::string fee_asset;
    std::optional<std::string> fee_usd;
    std::string usd_value;
};
std::expected<void, std::string> insert_withdrawal(vault::Database& db, const WithdrawalRow& row);
// The dollar values (decimal text) of the withdrawals sent at or after `since`.
std::expected<std::vector<std::string>, std::string> withdrawal_values_since(
    vault::Database& db, const std::string& since);
// The newest dollar rate the vault holds for a coin (its bid against USD or a dollar stablecoin).
std::expected<std::optional<std::string>, std::string> usd_rate(vault::Database& db,
                                                                const std::string& coin);

}  // namespace brevant::engine::float_wallet
