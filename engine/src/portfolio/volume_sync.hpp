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

// `symbol_of` maps each held currency to the symbol that stands for it (absent: none);
// `exchange_coins` maps the symbol of each live exchange coin to that coin. A coin the exchange no
// longer holds is kept at volume zero rather than deleted, so its target and history stay.
VolumeSyncPlan plan_volume_sync(const std::vector<ExchangeHolding>& holdings,
                                const std::map<std::string, std::int64_t>& symbol_of,
                                const std::map<std::int64_t, std::int64_t>& exchange_coins);

}  // namespace brevant::engine::portfolio
