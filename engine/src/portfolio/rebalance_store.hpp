#pragma once
// Reads and writes behind the rebalancing tools: targets saved from the plan, and the strategy
// verdicts read from the bots' stored runs and recommended orders. Bound parameters only.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault/database.hpp"

namespace brevant::engine::portfolio {

// Sets each coin's TargetPercent; the caller holds the transaction.
std::expected<void, std::string> save_target_percents(
    vault::Database& db, const std::vector<std::pair<std::int64_t, std::string>>& targets);

struct StrategyVerdict {
    std::string meta_symbol, strategy, timeframe, status, symbol, summary, updated_at;
    std::optional<std::string> direction;  // "long", "short", "standdown"
    std::optional<std::string> edge, entry, sl, tp;
    std::int64_t orders = 0;
};

// The newest finished run of each live bot's Chart ("default") and Statistics ("python")
// strategies: a failed run is an "error"; a run with orders leans the way of its order with the
// best edge; a run without any stands down.
std::expected<std::vector<StrategyVerdict>, std::string> load_strategy_verdicts(
    vault::Database& db);

}  // namespace brevant::engine::portfolio
