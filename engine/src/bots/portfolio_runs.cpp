/*
 * Runs two strategies over the portfolio's H4 bots as one batch, a single run at a time. The
 * endpoint and the daily job share one PortfolioRuns object. queue() turns the vault's rows into
 * bot and strategy pairs and posts next(), which starts the front item and passes to wait_for();
 * its timer polls until the bot is idle and then calls next() again. The batch ends in done():
 * when the list is empty, the vault has changed or the timer wait fails. Callers must test busy()
 * before queue(), since queue() replaces the list.
 */
#include "bots/portfolio_runs.hpp"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <chrono>

#include "bots/strategy_jobs.hpp"
#include "brain/model_settings.hpp"
#include "entities/request_support.hpp"
#include "log/log.hpp"

namespace brevant::engine::bots {

namespace asio = boost::asio;
namespace json = boost::json;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// How often a queued run looks whether the one before it has ended.
constexpr std::chrono::milliseconds kPoll{500};
// The two strategies whose H4 verdicts the portfolio shows.
constexpr std::string_view kPortfolioStrategies[] = {"default", "python"};

// A bot matches through the metasymbol, so it also counts for a coin held under a different symbol
// of the same metasymbol. EXISTS yields a bot once, however many portfolio rows match it.
constexpr std::string_view kBotsSql = R"sql(
SELECT b.Id FROM bot b
WHERE b.Retired = 0 AND b.Timeframe = ?1 AND EXISTS (
    SELECT 1 FROM portfolio p JOIN symbol ps ON ps.Id = p.SymbolId
    JOIN symbol bs ON bs.MetaSymbolId = ps.MetaSymbolId
    WHERE p.Retired = 0 AND upper(bs.Name) = upper(b.Symbol))
ORDER BY b.Symbol, b.Id
)sql";

// The counterpart of kBotsSql: portfolio metasymbols that no unretired bot on this timeframe
// covers. DISTINCT is needed because several portfolio rows can share a metasymbol.
constexpr std::string_view kWithoutBotSql = R"sql(
SELECT DISTINCT m.Name FROM portfolio p JOIN symbol ps ON ps.Id = p.SymbolId
JOIN metasymbol m ON m.Id = ps.MetaSymbolId
WHERE p.Retired = 0 AND NOT EXISTS (
    SELECT 1 FROM bot b JOIN symbol bs ON upper(bs.Name) = upper(b.Symbol)
    WHERE b.Retired = 0 AND b.Timeframe = ?1 AND bs.MetaSymbolId = ps.MetaSymbolId)
ORDER BY m.Name
)sql";

// Weak, so the daily job does not keep the batch alive; the endpoint's handler owns it. Once that
// is gone, lock() gives null.
std::weak_ptr<PortfolioRuns>& shared_portfolio_runs() {
    static std::weak_ptr<PortfolioRuns> runs;
    return runs;
}

// A fault without a code is answered as a 500 with its detail alone; otherwise its own status,
// code and parameters go through.
Response model_problem(const brain::BrainFault& f) {
    if (f.code.empty()) return server::problem(status::internal_server_error, f.detail);
    return server::problem(static_cast<status>(f.status), f.detail, f.code, f.params);
}

// The sentence of a problem answer, for the job's log.
std::string detail_of(const Response& r) {
    // With an error_code the parser reports bad JSON instead of throwing. A body that has no
    // "detail" string is returned whole.
    boost::system::error_code ec;
    auto v = json::parse(r.body, ec);
    if (!ec && v.is_object())
        if (const auto* d = v.as_object().if_contains("detail"); d && d->is_string())
            return std::string(d->as_string());
    return r.body;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Success here means that the batch was queued or was already running; the job does not wait for
// the runs or report how they ended.
asio::awaitable<jobs::JobOutcome> daily_analysis(jobs::JobContext& ctx) {
    auto runs = shared_portfolio_runs().lock();
    auto* open = ctx.services.vaults.current();
    if (!runs || !open) co_return std::unexpected(std::string("No vault is open."));
    if (runs->busy()) co_return std::string("H4 analysis already running");
    auto queued = runs->queue(open->db);
    if (!queued) co_return std::unexpected(detail_of(queued.error()));
    co_return fmt::format("H4 analysis queued: {} run(s)", *queued);
}

}  // namespace

std::expected<PortfolioTargets, std::string> portfolio_targets(vault::Database& db) {
    PortfolioTargets out;
    const std::string tf(kPortfolioTimeframe);
    for (const auto sql : {kBotsSql, kWithoutBotSql}) {
        auto st = db.prepare(sql);
        if (!st) return std::unexpected(st.error());
        if (auto b = st->bind({tf}); !b) return std::unexpected(b.error());
        for (;;) {
            auto more = st->step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            // The views are compared by content: rows of the first query are bot ids, rows of the
            // second are names.
            if (sql == kBotsSql)
                out.bot_ids.push_back(st->column_int(0));
            else
                out.without_bot.push_back(st->column_text(0));
        }
    }
    return out;
}

PortfolioRuns::PortfolioRuns(Services& s, std::shared_ptr<StrategyRuns> runs)
    : s_(s), runs_(std::move(runs)), timer_(s.io) {}

// Every check that can refuse comes before items_ and busy_ are touched, so a refused call leaves
// the object idle and ready for another try.
std::expected<std::size_t, Response> PortfolioRuns::queue(vault::Database& db) {
    if (auto connection = brain::model_connection(db); !connection)
        return std::unexpected(model_problem(connection.error()));
    auto targets = portfolio_targets(db);
    if (!targets) {
        log::error("[Bots] The portfolio's bots could not be read: {}", targets.error());
        return std::unexpected(server::problem(
            status::internal_server_error, "The vault could not be read.", "vault.read_failed"));
    }
    if (!targets->without_bot.empty())
        log::info("[Bots] H4 analysis skips {}: no H4 bot", joined(targets->without_bot));
    if (targets->bot_ids.empty())
        return std::unexpected(server::problem(
            status::conflict,
            "No portfolio coin has an H4 bot to run; add one for its symbol on the Bots screen.",
            "portfolio.no_h4_bots"));
    items_.clear();
    // Two bots give four items: both strategies of the first bot, then both of the second.
    for (auto id : targets->bot_ids)
        for (auto key : kPortfolioStrategies) items_.push_back({id, key});
    // Remembered so that next() can tell when the vault that these bot ids belong to is no longer
    // the open one.
    generation_ = s_.vaults.generation();
    busy_ = true;
    const std::size_t count = items_.size();
    log::info("[Bots] H4 analysis queued: {} run(s)", count);
    // Posted rather than called, so no run starts inside this function. The captured shared
    // pointer keeps the object alive until the handler has run.
    asio::post(s_.io, [self = shared_from_this()] { self->next(); });
    return count;
}

void PortfolioRuns::done(std::string_view why) {
    items_.clear();
    busy_ = false;
    log::info("[Bots] H4 analysis {}", why);
}

// With then_start true the front item has not run yet and is started once the bot is idle. With
// false the front item is the run being waited for, so it is removed first.
void PortfolioRuns::wait_for(std::int64_t bot_id, bool then_start) {
    timer_.expires_after(kPoll);
    timer_.async_wait(
        [self = shared_from_this(), bot_id, then_start](boost::system::error_code ec) {
            if (ec) return self->done("stopped");
            if (self->runs_->running(bot_id)) return self->wait_for(bot_id, then_start);
            if (then_start) return self->next();
            self->items_.pop_front();
            self->next();
        });
}

// The vault, the bot and the model connection are looked up afresh for each item, because they can
// change while earlier runs take their time.
void PortfolioRuns::next() {
    if (items_.empty()) return done("finished");
    auto* open = s_.vaults.current();
    if (!open || s_.vaults.generation() != generation_) return done("ended: its vault was closed");
    // A copy, so it outlives pop_front(); its strategy view points into kPortfolioStrategies,
    // which is static.
    const Item item = items_.front();
    // A run the user started on the same bot goes first; this one follows it.
    if (runs_->running(item.bot_id)) return wait_for(item.bot_id, true);
    auto& db = open->db;
    auto bot = find_bot(db, item.bot_id);
    auto connection = brain::model_connection(db);
    const Strategy* strategy = find_strategy(item.strategy);
    if (!bot || !*bot || (*bot)->retired || !connection || !strategy) {
        log::warn("[Bots] H4 analysis skips recommend-{} of bot {}: {}", item.strategy, item.bot_id,
                  !connection ? connection.error().detail : "the bot is no longer there");
        items_.pop_front();
        return next();
    }
    auto answer = runs_->start(db, **bot, *strategy, std::move(*connection));
    // A refused start costs only this item: it is dropped and the batch goes on with the next.
    if (static_cast<int>(answer.status) >= 300) {
        log::warn("[Bots] H4 analysis skips recommend-{} of {}: {}", item.strategy, (*bot)->symbol,
                  answer.body);
        items_.pop_front();
        return next();
    }
    // The item stays at the front until wait_for() sees the bot idle and removes it.
    wait_for(item.bot_id, false);
}

std::expected<void, std::string> register_portfolio_run_endpoints(server::Router& router,
                                                                  Services& s) {
    // share_strategy_runs() must have been called before this, or registration fails.
    auto runs = shared_strategy_runs();
    if (!runs) return std::unexpected(std::string("The strategy runs are not set up."));
    // Must be owned by a shared pointer, because queue() and wait_for() call shared_from_this().
    // The handler below holds the lasting reference.
    auto batch = std::make_shared<PortfolioRuns>(s, std::move(runs));
    shared_portfolio_runs() = batch;
    return router.add(
        verb::post, "/api/crypto/RunPortfolioStrategies", server::Access::Token,
        entities::vault_handler(s, false, [batch](vault::Database& db, Request& req) -> Response {
            if (auto refused = entities::refuse_unless(req, entities::Right::Write))
                return *refused;
            // A running batch is an ordinary answer with Queued false, not a problem response.
            if (batch->busy())
                return server::json_response(
                    json::object{{"Queued", false}, {"Message", "H4 analysis already running"}});
            auto queued = batch->queue(db);
            if (!queued) return queued.error();
            return server::json_response(
                json::object{{"Queued", true}, {"Message", "H4 analysis queued"}});
        }));
}

std::vector<jobs::JobDefinition> portfolio_run_jobs() {
    return {{"BOTS", "PortfolioH4AnalysisJob", "0 0 9 * * ?",
             "Runs the Chart and Statistics strategies on H4 for every portfolio instrument",
             &daily_analysis}};
}

}  // namespace brevant::engine::bots
