#include "portfolio/volume_sync.hpp"

#include <set>

namespace brevant::engine::portfolio {

VolumeSyncPlan plan_volume_sync(const std::vector<ExchangeHolding>& holdings,
                                const std::map<std::string, std::int64_t>& symbol_of,
                                const std::map<std::int64_t, std::int64_t>& exchange_coins) {
    VolumeSyncPlan plan;
    std::set<std::int64_t> held;
    // Two currencies may stand for one symbol only by a naming mistake; the first one wins.
    for (const auto& h : holdings) {
        const auto symbol = symbol_of.find(h.currency);
        if (symbol == symbol_of.end()) {
            plan.unmatched.push_back(h.currency);
            continue;
        }
        if (!held.insert(symbol->second).second) continue;
        if (const auto coin = exchange_coins.find(symbol->second); coin != exchange_coins.end())
            plan.updates.push_back({coin->second, h.volume, h.price});
        else
            plan.inserts.push_back({symbol->second, h.volume, h.price});
    }
    for (const auto& [symbol, coin] : exchange_coins)
        if (!held.contains(symbol)) plan.updates.push_back({coin, "0", ""});
    return plan;
}

}  // namespace brevant::engine::portfolio
