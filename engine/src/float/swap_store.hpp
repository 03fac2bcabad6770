#pragma once
// The float's swaps in the vault. Values reach SQL only as bound parameters.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vault/database.hpp"

namespace brevant::engine::float_wallet {

struct SwapRow {
    std::int64_t id = 0;
    std::string created_at;
    std::string from_asset;
    std::string to_asset;
    std::string amount_in;
    std::optional<std::string> out_amount;
    std::optional<std::string> expected_out;
    int status = 0;
    std::optional<std::string> message;
    std::optional<std::string> network_fee;
    std::optional<std::string> network_fee_asset;
    std::optional<std::string> fees_usd;
    int venue = 0;
    std::optional<std::string> inbound_tx_hash;
    std::optional<std::string> inbound_address;
    std::optional<std::string> memo;
    std::optional<std::string> expires_at;
    std::optional<std::string> usd_value;
};

std::expected<std::int64_t, std::string> insert_swap(vault::Database& db, const SwapRow& row);
// Newest first.
std::expected<std::vector<SwapRow>, std::string> load_swaps(vault::Database& db,
                                                            std::int64_t count);
// Swaps still on their way at a venue that can be asked about them, oldest check first.
std::expected<std::vector<SwapRow>, std::string> swaps_in_flight(vault::Database& db, int venue,
                                                                 std::int64_t most);
// A venue's newer word on a swap; `out_amount` kept as it was when nullopt.
std::expected<void, std::string> update_swap_progress(vault::Database& db, std::int64_t id,
                                                      int status,
                                                      const std::optional<std::string>& out_amount,
                                                      const std::string& message,
                                                      const std::string& checked_at);
// The dollar values (decimal text) of the swaps sent at or after `since`.
std::expected<std::vector<std::string>, std::string> swap_values_since(vault::Database& db,
                                                                       const std::string& since);

}  // namespace brevant::engine::float_wallet
