#pragma once
// Reads of the portfolio coins with their symbol, coin and account, the price the vault knows for
// each, and the stored rebalancing settings.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "portfolio/price_differences.hpp"
#include "portfolio/rebalance_settings.hpp"
#include "vault/database.hpp"

namespace brevant::engine::portfolio {

struct CoinRow {
    std::int64_t id = 0;
    int type = 0;
    std::int64_t symbol_id = 0;
    std::string symbol_name;
    int network_type = 0;
    std::int64_t meta_symbol_id = 0;
    std::string meta_symbol_name, meta_symbol_c1;
    int meta_symbol_typ = 0;
    std::int64_t account_id = 0;
    std::string account_description;
    std::string volume, own_price, target_percent, wallet_address, last_sync;
    bool retired = false;
    // The newest rate of the coin's currency in dollars, with the time it was written.
    std::string rate, rate_time;
};

std::expected<std::vector<CoinRow>, std::string> load_coins(vault::Database& db, bool show_retired);

// Daily closes of the first of `symbol_names` that has any stored history, oldest first.
std::expected<std::vector<DailyClose>, std::string> load_daily_closes(
    vault::Database& db, const std::vector<std::string>& symbol_names);

// Symbol names that stand for a coin: symbols named like it and symbols of the coin of that name.
std::expected<std::vector<std::string>, std::string> symbols_of_coin(vault::Database& db,
                                                                     const std::string& coin);

std::expected<RebalanceSettings, std::string> load_settings(vault::Database& db);
std::expected<void, std::string> save_settings(vault::Database& db, const RebalanceSettings& s);

}  // namespace brevant::engine::portfolio
