#pragma once
// Turning the exchange's balances into changes of the portfolio's exchange coins. Pure: the
// caller resolves currencies to symbols and writes the changes in one transaction.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brevant::engine::portfolio {

inline constexpr int kExchangeCoinType = 1;

struct ExchangeHolding {
    std::string currency;  // as the exchange names it, upper case
    std::string volume;    // decimal text
    std::string price;     // in dollars, decimal text; empty when the exchange quotes none
};

struct VolumeSyncPlan {
    struct Update {
        std::int64_t coin_id = 0;
        std::string volume, price;
    };
    struct Insert {
        std::int64_t symbol_id = 0;
        std::string volume, price;
    };
    std::vector<Update> updates;  // coins already kept for a held currency, and emptied ones
    std::vector<Insert> inserts;
    std::vector<std::string> unmatched;  // currencies no symbol in the vault stands for
};

// Live exchange coins of each symbol, oldest first.
using ExchangeCoins = std::map<std::int64_t, std::vector<std::int64_t>>;

// `symbol_of` maps each held currency to the symbol that stands for it (absent: none). A coin the
// exchange no longer holds is kept at volume zero rather than deleted, so its target and history
// stay. Where several live exchange coins share a symbol, the oldest carries the exchange's volume
// and the others go to zero, so the holding is counted once and every coin is stamped as synced.
VolumeSyncPlan plan_volume_sync(const std::vector<ExchangeHolding>& holdings,
                                const std::map<std::string, std::int64_t>& symbol_of,
                                const ExchangeCoins& exchange_coins);

}  // namespace brevant::engine::portfolio
