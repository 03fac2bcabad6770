#pragma once
// The scheduler's strategy jobs: each starts its strategy for every bot whose master switch is on
// and whose slot is armed.
#include <memory>
#include <vector>

#include "bots/strategy_runs.hpp"
#include "jobs/scheduler.hpp"

namespace brevant::engine::bots {

std::vector<jobs::JobDefinition> strategy_jobs();

// The engine's one set of strategy runs, shared by the endpoints and the scheduled jobs.
void share_strategy_runs(const std::shared_ptr<StrategyRuns>& runs);
std::shared_ptr<StrategyRuns> shared_strategy_runs();

}  // namespace brevant::engine::bots
