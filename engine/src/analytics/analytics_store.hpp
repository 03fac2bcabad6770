#pragma once
// Reads the account states the analytics series are computed from.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "analytics/series.hpp"
#include "vault/database.hpp"

namespace brevant::engine::analytics {

struct StateQuery {
    std::chrono::sys_days first;
    std::chrono::sys_days last;
    std::int64_t wallet_id = 0;  // 0: every wallet
};

// Every state of an active account recorded from `first` to `last`, plus each account's last
// state before `first` (its balance on entering the range), in day order and in US dollars at
// the rates the vault holds. An account whose currency no rate converts is left out and named
// in `unconverted`.
struct LoadedStates {
    std::vector<AccountState> states;
    std::vector<std::string> unconverted;
};
std::expected<LoadedStates, std::string> load_states(vault::Database& db, const StateQuery& query);

// The deal results of active trading accounts from `first` to `last`, in US dollars; accounts
// whose currency no rate converts are named in `unconverted`.
std::expected<TradeResults, std::string> load_trade_results(vault::Database& db,
                                                            const StateQuery& query,
                                                            std::vector<std::string>& unconverted);

}  // namespace brevant::engine::analytics

namespace brevant::engine::analytics {

struct CurrencyRow {
    std::int64_t id = 0;
    std::string name;
    bool retired = false;
};
std::expected<std::vector<CurrencyRow>, std::string> load_currencies(vault::Database& db);

// A broker symbol whose metasymbol pairs `currency` with another one: `quotes_usd` when that
// other one is USD, `inverted` when USD is the first of the pair (the close is then currency
// per dollar).
struct CurrencySymbol {
    std::int64_t id = 0;
    std::string name;
    std::string meta_symbol;
    bool quotes_usd = false;
    bool inverted = false;
};
std::expected<std::vector<CurrencySymbol>, std::string> load_currency_symbols(
    vault::Database& db, const std::string& currency);

}  // namespace brevant::engine::analytics
