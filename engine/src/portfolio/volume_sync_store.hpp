#pragma once
// Reads and writes behind synchronising the portfolio's exchange coins.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "portfolio/volume_sync.hpp"
#include "vault/database.hpp"

namespace brevant::engine::portfolio {

// The symbol that stands for each currency: one an exchange coin already uses first, then one
// named like the exchange pair ("BTC-USDT"), like the currency, or of the coin with that code or
// name. Currencies without one are left out.
std::expected<std::map<std::string, std::int64_t>, std::string> symbols_for_currencies(
    vault::Database& db, const std::vector<std::string>& currencies);

// Live exchange coins by symbol, oldest first.
std::expected<ExchangeCoins, std::string> exchange_coins_by_symbol(vault::Database& db);

// Writes the whole plan in one transaction, stamping every touched coin with `synced_at`.
std::expected<void, std::string> apply_volume_sync(vault::Database& db, const VolumeSyncPlan& plan,
                                                   const std::string& synced_at);

}  // namespace brevant::engine::portfolio
