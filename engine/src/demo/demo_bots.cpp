// A small fleet of bots on the instruments with stored price history, some armed for scheduled
// runs. No runs, logs or orders: those come only from a model the user configures.
#include <array>

#include "bots/bots_store.hpp"
#include "demo/demo_areas.hpp"
#include "vault/database.hpp"

namespace brevant::engine::demo {

namespace {

struct BotSpec {
    std::string_view symbol, timeframe;
    bool scheduled, chart, stats, smart, global;
};

constexpr std::array<BotSpec, 4> kBots{{
    {"XAUUSD", "H1", true, true, true, false, true},
    {"EURUSD", "H1", true, true, false, true, false},
    {"US100", "D1", false, true, false, false, false},
    {"BTCUSD", "D1", true, false, false, false, false},
}};

}  // namespace

DemoStep add_bots(DemoContext& ctx) {
    auto tx = vault::Transaction::begin(ctx.db);
    if (!tx) return std::unexpected(tx.error());
    for (const auto& spec : kBots) {
        bots::Bot bot;
        bot.symbol = std::string(spec.symbol);
        bot.timeframe = std::string(spec.timeframe);
        auto id = bots::insert_bot(ctx.db, bot);
        if (!id) return std::unexpected(id.error());
        if (auto r = bots::save_settings(ctx.db, {.bot_id = *id,
                                                  .schedule_enabled = spec.scheduled,
                                                  .default_ = spec.chart,
                                                  .python = spec.stats,
                                                  .graph = spec.smart,
                                                  .global = spec.global});
            !r)
            return std::unexpected(r.error());
    }
    return tx->commit();
}

}  // namespace brevant::engine::demo
