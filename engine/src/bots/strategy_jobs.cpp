/*
 * Defines the scheduled jobs that start a strategy for each bot with scheduling on and that
 * strategy armed. Every job is one coroutine template whose slot number picks the strategy and
 * hands it to start_armed(). The StrategyRuns object is reached through a weak pointer set by
 * share_strategy_runs(); before that call, or after its owner has gone, a job returns an error.
 */
#include "bots/strategy_jobs.hpp"

#include <fmt/format.h>

#include "bots/bots_store.hpp"
#include "brain/model_settings.hpp"

namespace brevant::engine::bots {

namespace asio = boost::asio;
using jobs::JobContext;
using jobs::JobOutcome;

namespace {

constexpr std::string_view kBotsGroup = "BOTS";

std::weak_ptr<StrategyRuns>& shared_runs() {
    static std::weak_ptr<StrategyRuns> runs;
    return runs;
}

// A key other than the three named falls through to the global switch, so a new strategy needs its
// own line here.
bool armed(const StrategySettings& s, std::string_view key) {
    if (key == "default") return s.default_;
    if (key == "python") return s.python;
    if (key == "graph") return s.graph;
    return s.global;
}

// The model connection is read once and serves all bots of this job.
JobOutcome start_armed(JobContext& ctx, const Strategy& strategy) {
    auto runs = shared_runs().lock();
    auto* open = ctx.services.vaults.current();
    if (!runs || !open) return std::unexpected(std::string("No vault is open."));
    auto& db = open->db;
    auto connection = brain::model_connection(db);
    if (!connection) return std::unexpected(connection.error().detail);
    auto fleet = list_bots(db, false);
    if (!fleet) return std::unexpected("The bots could not be read: " + fleet.error());
    std::size_t started = 0, skipped = 0;
    for (const auto& bot : *fleet) {
        auto s = load_settings(db, bot.id);
        // Unreadable settings end the job here; runs started for earlier bots are not undone.
        if (!s) return std::unexpected("The scheduling could not be read: " + s.error());
        if (!s->schedule_enabled || !armed(*s, strategy.key)) continue;
        auto answer = runs->start(db, bot, strategy, *connection);
        // A refused start is logged and counted, and the loop goes on. Bots that are not armed
        // appear in neither count.
        if (static_cast<int>(answer.status) < 300) {
            ++started;
            ctx.log(fmt::format("recommend-{} started for {}", strategy.key, bot.symbol));
        } else {
            ++skipped;
            ctx.log(fmt::format("recommend-{} not started for {}: {}", strategy.key, bot.symbol,
                                answer.body));
        }
    }
    return fmt::format("Started {} run(s) of recommend-{}; {} could not start.", started,
                       strategy.key, skipped);
}

// Slot indexes the table behind strategies(): 0 default, 1 python, 2 graph, 3 global. Reordering
// that table would make jobs start the wrong strategy.
template <std::size_t Slot>
asio::awaitable<JobOutcome> scheduled(JobContext& ctx) {
    co_return start_armed(ctx, strategies()[Slot]);
}

}  // namespace

void share_strategy_runs(const std::shared_ptr<StrategyRuns>& runs) {
    shared_runs() = runs;
}

// Null when nothing is shared or the owner has gone, so callers must test it.
std::shared_ptr<StrategyRuns> shared_strategy_runs() {
    return shared_runs().lock();
}

std::vector<jobs::JobDefinition> strategy_jobs() {
    const std::string group(kBotsGroup);
    return {
        {group, "ChartStrategyJob", "0 0 0/4 * * ?",
         "Runs the Chart strategy for every bot scheduled and armed for it", &scheduled<0>},
        {group, "StatsStrategyJob", "0 0 0/2 * * ?",
         "Runs the Statistics strategy for every bot scheduled and armed for it", &scheduled<1>},
        {group, "SmartMStrategyJob", "0 30 0/2 * * ?",
         "Runs the SmartM strategy for every bot scheduled and armed for it", &scheduled<2>},
        {group, "GlobalStrategyJob", "0 0 1/4 * * ?",
         "Runs the Global consensus for every bot scheduled and armed for it", &scheduled<3>},
    };
}

}  // namespace brevant::engine::bots
