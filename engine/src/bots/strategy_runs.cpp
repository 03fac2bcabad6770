/*
 * Turns one request to run a bot's strategy into a model call and stores what comes back. start
 * reads the vault, records the run and hands the blocking call to a pool thread. The streamed
 * pieces and the final answer are posted back to the I/O thread, where take_piece and finish look
 * the run up by bot id in active_. That hand-over is what lets active_ do without a lock. A run
 * counts as active from its stored start until finish takes it out, whether it succeeded, failed
 * or was stopped.
 */
#include "bots/strategy_runs.hpp"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <cstdlib>

#include "entities/request_support.hpp"
#include "forecast/bar_store.hpp"
#include "forecast/timeframe.hpp"
#include "hub/envelope.hpp"
#include "log/log.hpp"
#include "vault/database.hpp"

namespace brevant::engine::bots {

namespace asio = boost::asio;
using server::Response;
using server::http::status;

namespace {

// Runs of different bots go on side by side, up to this many at once; more wait for a thread.
constexpr std::size_t kRunThreads = 4;
constexpr int kClearStream = 1;
// The most characters one hub frame of a log carries, unless a single line is longer.
constexpr std::size_t kMaxLogFrameChars = 64 * 1024;

// The cause goes to the engine's log; the client gets a fixed text and code.
Response storage_problem(const std::string& why) {
    log::error("[Bots] The vault could not be written: {}", why);
    return server::problem(status::internal_server_error, "The vault could not be written.",
                           "vault.write_failed");
}

}  // namespace

// The whole variable must be a decimal number from 1 to 1200, or the default holds. "90" gives 90
// seconds, while "90s", "0" and "1201" all give 1200, so the variable can shorten the limit but
// not lengthen it.
std::chrono::seconds run_time_limit() {
    if (const char* v = std::getenv("BREVANT_BOT_RUN_LIMIT_S"); v && *v) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end && *end == '\0' && n > 0 && n <= kRunTimeLimit.count())
            return std::chrono::seconds(n);
    }
    return kRunTimeLimit;
}

StrategyRuns::StrategyRuns(Services& s) : s_(s), pool_(kRunThreads) {}

// Searches by value, since active_ is keyed by bot id and not by stream key. The pending part is
// added so that a reader also sees the line still being streamed, which has not yet reached
// run.text.
std::optional<std::string> StrategyRuns::live_log(const std::string& key) const {
    for (const auto& [id, run] : active_)
        if (run.key == key) return run.text + run.lines.pending();
    return std::nullopt;
}

void StrategyRuns::emit_line(Active& run, std::string line) {
    run.text += line;
    run.text += '\n';
    run.text = log_tail(std::move(run.text));
    s_.hub.broadcast_keyed(hub::message_type::kLogLine, run.key, line);
}

// An empty block still sends one empty line, and a block ending in a line break sends an empty
// line after it, so callers leave off the final break.
void StrategyRuns::emit_lines(Active& run, std::string_view block) {
    // One frame carries every whole line a piece of the answer brought (up to a size), so a fast
    // model costs the screen one message per piece instead of one per line.
    std::string frame;
    // Counts the lines in the frame, because an empty frame may already hold one blank line that
    // needs its separator.
    std::size_t lines = 0;
    auto send = [&] {
        run.text += frame;
        run.text += '\n';
        s_.hub.broadcast_keyed(hub::message_type::kLogLine, run.key, frame);
        frame.clear();
    };
    for (bool more = true; more;) {
        const auto nl = block.find('\n');
        std::string_view line = block.substr(0, nl);
        more = nl != std::string_view::npos;
        if (more) block.remove_prefix(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The extra 1 is the joining line break. With 65,000 characters in the frame and a line of
        // 600, 65,601 exceeds 65,536, so the frame goes out first. Testing lines keeps an overlong
        // line from sending an empty frame ahead of itself.
        if (lines && frame.size() + line.size() + 1 > kMaxLogFrameChars) {
            send();
            lines = 0;
        }
        if (lines++) frame += '\n';
        frame += line;
    }
    // The loop leaves at least one line unsent, so this last send needs no check.
    send();
    run.text = log_tail(std::move(run.text));
}

void StrategyRuns::take_piece(std::int64_t bot_id, const std::string& piece) {
    auto it = active_.find(bot_id);
    if (it == active_.end()) return;
    Active& run = it->second;
    // Counted even when the piece completes no line: finish reads zero as an answer that was not
    // streamed and would otherwise log the text twice.
    run.streamed += piece.size();
    // The screen adds a line break to every frame, so only whole lines go out while streaming.
    auto lines = run.lines.take(piece);
    if (lines.empty()) return;
    std::string whole;
    for (const auto& line : lines) {
        // The address test keeps leading blank lines: for "" and "a" the result is "\na", where
        // testing whole alone would give "a".
        if (!whole.empty() || &line != &lines.front()) whole += '\n';
        whole += line;
    }
    emit_lines(run, whole);
}

Response StrategyRuns::start(vault::Database& db, const Bot& bot, const Strategy& strategy,
                             brain::ModelConnection connection) {
    // The limit is per bot, not per strategy: a second strategy of the same bot is refused too.
    if (active_.contains(bot.id))
        return server::problem(status::conflict, "A strategy run of this bot is already under way.",
                               "bots.run_busy");
    auto tf = forecast::parse_timeframe(bot.timeframe);
    if (!tf) return server::problem(status::conflict, "The bot's timeframe is not known.");
    forecast::HistoryQuery q;
    q.symbol = bot.symbol;
    q.timeframe = *tf;
    q.limit = kPromptBars;
    auto history = forecast::load_history(db, q);
    if (!history) return storage_problem(history.error());
    if (history->bars.empty())
        return server::problem(
            status::conflict,
            fmt::format("No price history of {} on {} is stored; import its bars first.",
                        bot.symbol, bot.timeframe),
            "bots.no_history", {{"symbol", bot.symbol}, {"timeframe", bot.timeframe}});
    std::vector<StoredOrder> others;
    // The global strategy alone is shown the orders of the others; its own earlier orders are left
    // out. For the rest the list stays empty.
    if (strategy.key == "global") {
        auto orders = list_orders(db, bot.symbol);
        if (!orders) return storage_problem(orders.error());
        for (auto& o : *orders)
            if (o.strategy != "global") others.push_back(std::move(o));
    }
    auto context = load_prompt_context(db, bot, *tf,
                                       std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
    if (!context) return storage_problem(context.error());
    auto messages = strategy_messages({bot, strategy, history->bars, others, &*context});

    const std::string now = entities::utc_now_text();
    const std::string key = stream_key(bot.symbol, strategy.key);
    const std::string header =
        fmt::format("=== recommend-{} [{} {}] started {} ({} bars) ===", strategy.key, bot.symbol,
                    bot.timeframe, now, history->bars.size());
    std::int64_t run_id = 0;
    Response answer = entities::in_transaction(db, [&]() -> Response {
        // No run is under way in this engine, so a run still marked running was cut off by a stop.
        if (active_.empty())
            if (auto r = close_abandoned_runs(db, now); !r) return storage_problem(r.error());
        auto id = insert_run(db, bot.id, bot.symbol, std::string(strategy.key), now);
        if (!id) return storage_problem(id.error());
        if (auto r = save_log(db, key, header + "\n"); !r) return storage_problem(r.error());
        run_id = *id;
        return server::text_response(std::to_string(run_id));
    });
    // A failure leaves before active_ is touched and before the model is asked, so the bot stays
    // free for another start.
    if (static_cast<int>(answer.status) >= 300) return answer;

    auto& run = active_[bot.id];
    run.run_id = run_id;
    // Remembered so that finish can tell whether the vault this run was recorded in is still the
    // open one.
    run.generation = s_.vaults.generation();
    run.symbol = bot.symbol;
    run.strategy = std::string(strategy.key);
    run.key = key;
    // Shared with the request, so that stop can set it on the I/O thread while the pool thread is
    // inside the model call.
    run.stop = std::make_shared<std::atomic<bool>>(false);
    s_.hub.broadcast_keyed(kClearStream, key, "");
    emit_line(run, header);
    log::info("[Bots] Run {} of recommend-{} for {} started", run_id, strategy.key, bot.symbol);

    // The callbacks hold this pointer, which keeps the object alive until the last of them has
    // run.
    auto self = shared_from_this();
    const std::int64_t bot_id = bot.id;
    brain::ChatRequest request{
        .messages = std::move(messages),
        .stream = true,
        .total_timeout = run_time_limit(),
        .on_text =
            [self, bot_id](std::string_view piece) {
                // The piece is copied because the view may not outlive the callback, while the
                // posted handler runs later.
                asio::post(self->s_.io,
                           [self, bot_id, p = std::string(piece)] { self->take_piece(bot_id, p); });
            },
        .stop = run.stop};
    // With all pool threads busy the call waits its turn, yet the run is already active: it can be
    // stopped, and it blocks another start for its bot.
    asio::post(pool_, [self, bot_id, c = std::move(connection), request = std::move(request)] {
        auto result = brain::ask_model(c, request);
        asio::post(self->s_.io, [self, bot_id, result = std::move(result)]() mutable {
            self->finish(bot_id, std::move(result));
        });
    });
    return answer;
}

// Sets the flag and returns without waiting. The entry stays until finish runs, so a new start
// straight after a stop can still be refused as busy.
bool StrategyRuns::stop(std::int64_t bot_id) {
    auto it = active_.find(bot_id);
    if (it == active_.end()) return false;
    it->second.stop->store(true);
    return true;
}

void StrategyRuns::finish(std::int64_t bot_id,
                          std::expected<brain::ChatAnswer, brain::BrainFault> answer) {
    auto it = active_.find(bot_id);
    if (it == active_.end()) return;
    // Taken out of the map first, so that every return below leaves the bot free for its next run.
    Active run = std::move(it->second);
    active_.erase(it);
    // Text after the last line break was held back while streaming: of "a\nb", the "b" is logged
    // here.
    if (auto last = run.lines.rest(); !last.empty()) emit_line(run, std::move(last));

    std::string state = "failed";
    std::string message;
    std::vector<ExtractedOrder> orders;
    if (!answer) {
        state = answer.error().code == "brain.stopped" ? "stopped" : "failed";
        message =
            answer.error().code == "brain.stopped" ? "Stopped by the user." : answer.error().detail;
        emit_line(run, "✗ ERROR " + message);
    } else {
        // A server that does not stream answers whole; its text goes into the log now.
        if (run.streamed == 0 && !answer->content.empty()) {
            std::string_view rest = answer->content;
            if (rest.ends_with('\n')) rest.remove_suffix(1);
            emit_lines(run, rest);
        }
        // Reads the complete answer and not run.text, which also holds the header and passes
        // through log_tail. If no plan is found, state keeps its initial "failed" although the
        // model did answer.
        auto extracted = extract_orders(answer->content);
        if (!extracted) {
            message = "The answer holds no well-formed trade plan: " + extracted.error() + ".";
            emit_line(run, "✗ ERROR " + message);
        } else {
            state = "ok";
            orders = std::move(*extracted);
            message = fmt::format("{} order(s)", orders.size());
            emit_line(run, fmt::format("Report for recommend-{} generated: {} order(s)",
                                       run.strategy, orders.size()));
            emit_line(run, "✓ OK");
        }
    }
    log::info("[Bots] Run {} of recommend-{} for {} ended {}: {}", run.run_id, run.strategy,
              run.symbol, state, message);

    auto* open = s_.vaults.current();
    // The run id belongs to the vault that was open at the start; written into another one, it
    // could hit an unrelated run.
    if (!open || s_.vaults.generation() != run.generation) {
        log::warn("[Bots] Run {} ended after its vault was closed; its results are dropped",
                  run.run_id);
        return;
    }
    auto db = entities::open_db(s_);
    if (!db) return;
    const std::string now = entities::utc_now_text();
    (void)entities::in_transaction(**db, [&]() -> Response {
        if (auto r = save_log(**db, run.key, run.text); !r) return storage_problem(r.error());
        if (auto r = finish_run(**db, run.run_id, state, message, orders.size(), now); !r)
            return storage_problem(r.error());
        // Only a successful run replaces the strategy's orders, even when its list is empty. After
        // a failed or stopped run the earlier orders stay.
        if (state == "ok")
            if (auto r = replace_orders(**db, run.symbol, run.strategy, orders, now); !r)
                return storage_problem(r.error());
        return server::text_response("");
    });
}

}  // namespace brevant::engine::bots
