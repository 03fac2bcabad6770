#pragma once
// Strategy runs of the bots: at most one per bot at a time, each asking the model on a thread of
// its own, its log streamed over the hub line by line, and at its end the log, the run and the
// orders of its answer stored in one transaction. Lives on the engine's I/O thread.
#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bots/bots_store.hpp"
#include "bots/strategy_prompt.hpp"
#include "brain/chat_client.hpp"
#include "brain/line_splitter.hpp"
#include "contract/services.hpp"
#include "server/http.hpp"

namespace brevant::engine::bots {

// The longest one strategy run may take; BREVANT_BOT_RUN_LIMIT_S shortens it for tests.
inline constexpr std::chrono::seconds kRunTimeLimit{20 * 60};
std::chrono::seconds run_time_limit();

class StrategyRuns : public std::enable_shared_from_this<StrategyRuns> {
  public:
    explicit StrategyRuns(Services& s);

    // Starts a run of `strategy` for `bot`; the answer to send (the run's id as text, or why
    // it did not start). Writes through `db`, the open vault.
    server::Response start(vault::Database& db, const Bot& bot, const Strategy& strategy,
                           brain::ModelConnection connection);
    // Asks the bot's run to end; false when it has none.
    bool stop(std::int64_t bot_id);
    bool running(std::int64_t bot_id) const { return active_.contains(bot_id); }
    // The log of a stream whose run is under way, as far as it has come.
    std::optional<std::string> live_log(const std::string& key) const;

  private:
    struct Active {
        std::int64_t run_id = 0;
        std::uint64_t generation = 0;
        std::string symbol, strategy, key;
        std::string text;           // the whole log so far
        brain::LineSplitter lines;  // holds the streamed line not yet ended
        std::size_t streamed = 0;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    void emit_line(Active& run, std::string line);
    void emit_lines(Active& run, std::string_view block);  // lines joined by line breaks
    void take_piece(std::int64_t bot_id, const std::string& piece);
    void finish(std::int64_t bot_id, std::expected<brain::ChatAnswer, brain::BrainFault> answer);

    Services& s_;
    boost::asio::thread_pool pool_;
    std::map<std::int64_t, Active> active_;
};

}  // namespace brevant::engine::bots
