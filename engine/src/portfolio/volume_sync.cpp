/*
 * Compares the exchange's holdings with the coins already kept and lists what to update, insert or
 * report as unmatched. The first loop handles what is held, and the second empties whatever that
 * loop did not mark as held.
 */
#include "portfolio/volume_sync.hpp"

#include <set>

namespace brevant::engine::portfolio {

VolumeSyncPlan plan_volume_sync(const std::vector<ExchangeHolding>& holdings,
                                const std::map<std::string, std::int64_t>& symbol_of,
                                const ExchangeCoins& exchange_coins) {
    VolumeSyncPlan plan;
    std::set<std::int64_t> held;
    // Two currencies may stand for one symbol only by a naming mistake; the first one wins.
    for (const auto& h : holdings) {
        const auto symbol = symbol_of.find(h.currency);
        if (symbol == symbol_of.end()) {
            plan.unmatched.push_back(h.currency);
            continue;
        }
        // Marked before the coins are looked up, so a repeated symbol yields neither a second
        // insert nor an overwriting update.
        if (!held.insert(symbol->second).second) continue;
        const auto coins = exchange_coins.find(symbol->second);
        if (coins == exchange_coins.end() || coins->second.empty()) {
            plan.inserts.push_back({symbol->second, h.volume, h.price});
            continue;
        }
        plan.updates.push_back({coins->second.front(), h.volume, h.price});
        for (std::size_t i = 1; i < coins->second.size(); ++i)
            plan.updates.push_back({coins->second[i], "0", h.price});
    }
    // No holding means no quote either, so these coins get an empty price along with volume zero.
    for (const auto& [symbol, coins] : exchange_coins)
        if (!held.contains(symbol))
            for (const auto coin : coins) plan.updates.push_back({coin, "0", ""});
    return plan;
}

}  // namespace brevant::engine::portfolio
