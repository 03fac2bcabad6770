#pragma once
// The portfolio's H4 analysis: the Chart and Statistics strategies run for every portfolio coin
// through its bot on H4, one run after another (the model answers one at a time), started from the
// rebalance dialog or by the daily job. Lives on the engine's I/O thread.
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bots/strategy_runs.hpp"
#include "contract/services.hpp"
#include "jobs/scheduler.hpp"
#include "server/router.hpp"

namespace brevant::engine::bots {

inline constexpr std::string_view kPortfolioTimeframe = "H4";

// The unretired H4 bots whose symbol belongs to the metasymbol of an unretired portfolio coin,
// and the portfolio's metasymbols that have none.
struct PortfolioTargets {
    std::vector<std::int64_t> bot_ids;
    std::vector<std::string> without_bot;
};
std::expected<PortfolioTargets, std::string> portfolio_targets(vault::Database& db);

class PortfolioRuns : public std::enable_shared_from_this<PortfolioRuns> {
  public:
    PortfolioRuns(Services& s, std::shared_ptr<StrategyRuns> runs);

    bool busy() const { return busy_; }
    // Queues a batch for the open vault: how many runs were queued, or the answer to give when
    // none could be (no model, no H4 bot, an unreadable vault). Call only when not busy.
    std::expected<std::size_t, server::Response> queue(vault::Database& db);

  private:
    struct Item {
        std::int64_t bot_id = 0;
        std::string_view strategy;
    };
    void next();
    void wait_for(std::int64_t bot_id, bool then_start);
    void done(std::string_view why);

    Services& s_;
    std::shared_ptr<StrategyRuns> runs_;
    boost::asio::steady_timer timer_;
    std::deque<Item> items_;
    std::uint64_t generation_ = 0;
    bool busy_ = false;
};

std::expected<void, std::string> register_portfolio_run_endpoints(server::Router& router,
                                                                  Services& s);
std::vector<jobs::JobDefinition> portfolio_run_jobs();

}  // namespace brevant::engine::bots
