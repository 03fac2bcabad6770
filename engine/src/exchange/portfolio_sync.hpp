#pragma once
// The exchange's spot balances written into the portfolio as its exchange coins.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <expected>
#include <string>
#include <vector>

#include "portfolio/volume_sync.hpp"
#include "vault/database.hpp"

namespace brevant::engine::exchange {

// Held currencies (main and trade accounts summed) priced by their USDT tickers; USDT itself is
// worth one, a currency without a ticker gets no price so the vault's rates stand in. Pure.
std::vector<portfolio::ExchangeHolding> exchange_holdings(const boost::json::value& accounts,
                                                          const boost::json::value& tickers);

// Writes `holdings` in one transaction and answers with what changed and what could not be
// placed; the error is the store's.
std::expected<boost::json::object, std::string> synchronize_exchange_coins(
    vault::Database& db, const std::vector<portfolio::ExchangeHolding>& holdings,
    const std::string& synced_at);

}  // namespace brevant::engine::exchange
