/*
 * Scans the exchange's coins in a background coroutine and keeps progress and result in one
 * process-wide state. start_scan resets that state and spawns run_scan, which fetches the
 * market-wide lists, then candles, order book and funding coin by coin, turns them into figures
 * and a verdict, sorts the rows by score and asks the model for comments. Exchange and model calls
 * run on the thread pool; the state is touched only between awaits. The vault generation taken at
 * the start ties a scan to its vault: writers and readers compare it, so a scan left over from
 * another vault stays out of sight.
 */
#include "market_scan/scan_runner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <ctime>
#include <map>

#include "brain/model_settings.hpp"
#include "contract/off_thread.hpp"
#include "entities/request_support.hpp"
#include "exchange/exchange_config.hpp"
#include "exchange/kucoin_market.hpp"
#include "log/log.hpp"
#include "market_scan/scan_ai.hpp"
#include "market_scan/scan_market.hpp"
#include "market_scan/scan_rules.hpp"

namespace brevant::engine::market_scan {

namespace asio = boost::asio;
namespace json = boost::json;
using exchange::Fault;

namespace {

constexpr long long kDayS = 86400;
constexpr long long kH4S = 14400;
// Enough closed days for the 30-day figures with room for a missing candle.
constexpr long long kDaysFetched = 45;
// 120 + 20 + 4 = 144 candles, or 24 days. Ranking 120 bands of 20 closes takes about 140 closes,
// and the few extra make up for the candle that is still open and therefore not used.
constexpr long long kH4Fetched = kSqueezeLookback + kBandBars + 4;
// A spent request budget is waited out this many times per request before the coin is left with
// what it has.
constexpr int kRateLimitWaits = 3;
// Caps a single pause whatever the exchange asks for. With three pauses per request, one request
// sleeps for three minutes at most.
constexpr std::chrono::seconds kLongestRateWait{60};
// The model reads one short table; an answer slower than this is not worth the wait.
constexpr std::chrono::seconds kAiTimeout{180};

// A default-constructed value is the idle state: start_scan assigns one to drop the previous
// result, and scan_json shows one when the stored scan belongs to another vault.
struct ScanState {
    std::uint64_t generation = 0;
    std::string status = "idle";  // "idle", "running", "done" or "error"
    bool running = false;
    std::string started_at, finished_at, message, message_code;
    std::string ai_model, ai_background, ai_error;
    json::object message_params;
    // total stays 0 until the coins are chosen, so the early phase reads as 0 of 0. requests
    // counts attempts, so a repeat after a rate limit adds one more.
    int done = 0, total = 0, requests = 0;
    ScanOptions options{};
    // Filled in one go at the end of a scan; empty while one is running.
    json::array rows;
};

// No lock guards this object, so code running on the pool must not reach for it.
ScanState& state() {
    static ScanState s;
    return s;
}

using Fetched = std::expected<json::value, Fault>;

// Sends one request on the pool and returns its value or its last fault. The connector, config and
// call are taken by value, and copied again into the job, because they must live on while the
// coroutine is suspended and the pool thread uses them.
asio::awaitable<Fetched> fetch(Services& s, std::shared_ptr<exchange::Connector> connector,
                               exchange::ConnectorConfig config, exchange::Call call) {
    for (int wait = 0;; ++wait) {
        // Once another vault is open than the one the state belongs to, requests are no longer
        // counted.
        if (state().generation == s.vaults.generation()) ++state().requests;
        auto job = [connector, config, call]() { return connector->call(config, call); };
        Fetched got = co_await off_thread(s.pool, std::move(job));
        // Only a rate limit is worth repeating; other faults go straight back. `wait` counts the
        // pauses taken so far, so a request is sent at 0, 1, 2 and 3, and a fourth rate-limit
        // fault is returned to the caller.
        if (got || got.error().kind != Fault::Kind::RateLimited || wait >= kRateLimitWaits)
            co_return got;
        // The fault may carry the pause in seconds; without an integer there, one second is used.
        // A pause of 90 is cut to 60 below.
        const auto* seconds = got.error().params.if_contains("seconds");
        auto pause = std::chrono::seconds(seconds && seconds->is_int64() ? seconds->as_int64() : 1);
        asio::steady_timer timer(s.io, std::min(pause, kLongestRateWait));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

// An absent figure becomes null, so a reader can tell unknown from a real zero.
json::value maybe(const std::optional<double>& v) {
    if (!v) return nullptr;
    return *v;
}

// Builds one row. The keys `score`, `symbol` and `aiComment` are read back later by the sort, the
// model step and scan_comments through at(), which throws when a key is missing, so renaming one
// here means changing it there too.
json::object row_json(const Listing& coin, bool held, const std::optional<Perpetual>& perp,
                      const CoinFigures& f, const Verdict& v, json::array errors) {
    json::object r;
    r["symbol"] = coin.base;
    r["pair"] = coin.pair;
    r["held"] = held;
    r["phase"] = v.phase == Phase::None ? json::value(nullptr) : json::value(phase_text(v.phase));
    r["score"] = v.score;
    r["price"] = coin.last_text;
    r["change24h"] = maybe(f.change24h);
    r["change7d"] = maybe(f.change7d);
    r["volRatio"] = maybe(f.vol_ratio);
    r["squeezePct"] = maybe(f.squeeze_pct);
    // Open interest is read once per scan, so its change over a day is not known.
    r["oiChange24h"] = nullptr;
    r["oiVol"] = maybe(f.oi_vol);
    r["funding"] = maybe(f.funding);
    r["bookImbalance"] = maybe(f.book_imbalance);
    // The scan reads no trending source, so this is a constant.
    r["trending"] = false;
    json::array signals;
    for (const auto& sig : v.signals) signals.push_back(json::string(sig));
    r["signals"] = std::move(signals);
    // Empty means no comment; run_scan fills it in after the model has answered, and scan_comments
    // skips rows where it stayed empty.
    r["aiComment"] = "";
    // Holds the perpetual's symbol, or null when no contract was found for the coin.
    r["perpVenue"] = perp ? json::value(json::string(perp->symbol)) : json::value(nullptr);
    r["errors"] = std::move(errors);
    return r;
}

// Ends a scan in the state, unless the state has since been taken over by a scan of another vault.
// Clearing `running` is what lets start_scan accept the next scan for the same vault.
void finish(std::uint64_t generation, std::string status, std::string message,
            std::string code = {}, json::object params = {}) {
    auto& st = state();
    if (st.generation != generation) return;
    st.running = false;
    st.status = std::move(status);
    st.message = std::move(message);
    st.message_code = std::move(code);
    st.message_params = std::move(params);
    st.finished_at = entities::utc_now_text();
}

// Config, options and held coins are taken by value because the coroutine runs on after start_scan
// has returned; Services is a reference and must outlive it. Only the tickers and the symbol list
// are essential, and a fault there ends the scan. A failed read for a single coin is noted in that
// row's errors and leaves its figures incomplete.
asio::awaitable<void> run_scan(Services& s, exchange::ConnectorConfig config, ScanOptions options,
                               std::set<std::string> held, std::uint64_t generation) {
    const auto started = std::chrono::steady_clock::now();
    auto connector = exchange::shared_connector();
    auto failed = [&](const Fault& f, std::string_view what) {
        log::warn("[MarketScan] {} could not be read: {}", what, f.message);
        finish(generation, "error", f.message, f.code, f.params);
    };
    auto tickers = co_await fetch(s, connector, config, all_tickers_call());
    if (!tickers) co_return failed(tickers.error(), "The tickers");
    auto symbols = co_await fetch(s, connector, config, exchange::spot_symbols_call());
    if (!symbols) co_return failed(symbols.error(), "The symbol list");
    // Without the futures market the spot figures still stand.
    auto contracts = co_await fetch(s, connector, config, exchange::futures_contracts_call());
    // An empty map makes the lookup per coin miss, so no funding request is sent and the futures
    // figures stay empty.
    const auto perps = contracts ? perpetuals(*contracts) : std::map<std::string, Perpetual>{};
    if (!contracts)
        log::warn("[MarketScan] The futures contracts could not be read: {}",
                  contracts.error().message);

    const auto coins = universe(listings(*tickers, *symbols), held, options.universe_size);
    if (state().generation == generation) state().total = static_cast<int>(coins.size());
    std::vector<json::object> rows;
    for (const auto& coin : coins) {
        // A change of vault stops the scan before it spends more requests. No finish is needed:
        // the state's generation no longer matches, so it is neither shown nor a bar to a new
        // scan.
        if (s.vaults.generation() != generation) co_return;
        // Read anew for each coin, since waits can stretch a scan over the close of a candle. The
        // same value bounds the request and separates closed candles from the open one.
        const long long now = std::time(nullptr);
        CoinInputs in{
            .last = coin.last, .change24h = coin.change24h, .quote_volume = coin.quote_volume};
        json::array errors;
        // Records a failed read as, for example, "order book: " and the fault's message, and tells
        // the caller whether there is a value to use.
        auto note = [&](const Fetched& f, std::string_view what) {
            if (!f) errors.push_back(json::string(fmt::format("{}: {}", what, f.error().message)));
            return f.has_value();
        };
        if (auto call = exchange::candles_call(exchange::Market::Spot, coin.pair, 1440,
                                               now - kDaysFetched * kDayS, now)) {
            auto days = co_await fetch(s, connector, config, *call);
            if (note(days, "daily candles")) in.days = closed_days(*days, now);
        }
        if (auto call = exchange::candles_call(exchange::Market::Spot, coin.pair, 240,
                                               now - kH4Fetched * kH4S, now)) {
            auto h4 = co_await fetch(s, connector, config, *call);
            if (note(h4, "4-hour candles")) in.h4_closes = closed_closes(*h4, kH4S, now);
        }
        auto book = co_await fetch(s, connector, config, book_call(coin.pair));
        if (note(book, "order book")) read_book(*book, in.bids, in.asks);
        std::optional<Perpetual> perp;
        if (auto it = perps.find(coin.base); it != perps.end()) {
            perp = it->second;
            in.open_interest = perp->open_interest;
            in.futures_volume = perp->volume24h;
            // The rate from the contract list is the fallback; the coin's own funding request
            // replaces it when it succeeds and holds a rate.
            in.funding = perp->funding;
            auto funding = co_await fetch(s, connector, config, funding_call(perp->symbol));
            if (note(funding, "funding"))
                if (auto rate = funding_rate(*funding)) in.funding = rate;
        }
        const auto figures = figures_of(in);
        rows.push_back(row_json(coin, held.count(coin.base) > 0, perp, figures, judge(figures),
                                std::move(errors)));
        if (state().generation == generation) ++state().done;
    }
    // Checked again because the last coin's awaits may have outlived the vault, and the model
    // should not be asked for a result nobody will see.
    if (s.vaults.generation() != generation || state().generation != generation) co_return;
    // Highest score first. The sort is stable, so coins with equal scores keep the order in which
    // they were scanned.
    std::stable_sort(rows.begin(), rows.end(), [](const json::object& a, const json::object& b) {
        return a.at("score").as_int64() > b.at("score").as_int64();
    });
    json::array sorted;
    for (auto& r : rows) sorted.push_back(std::move(r));

    // The model's reading, when one is configured; the scan stands without it.
    std::string ai_model, ai_background, ai_error;
    if (auto* vault = s.vaults.current())
        if (auto connection = brain::model_connection(vault->db)) {
            // Hides the outer `coins`: this is the selection put to the model, and the same list
            // is used to read its answer.
            const auto coins = coins_for_comment(sorted, options);
            brain::ChatRequest request{.messages = comment_messages(sorted, coins),
                                       .total_timeout = kAiTimeout};
            auto job = [c = *connection, request]() { return brain::ask_model(c, request); };
            auto answer = co_await off_thread(s.pool, std::move(job));
            // The model may take up to three minutes, long enough for the vault to change, so both
            // generations are compared once more before anything is stored.
            if (s.vaults.generation() != generation || state().generation != generation) co_return;
            // Set even when the answer fails, so the model's name stands beside its error. The
            // scan still ends as done.
            ai_model = connection->model;
            if (answer) {
                auto reading = read_ai_answer(answer->content, coins);
                ai_background = std::move(reading.background);
                for (auto& v : sorted) {
                    auto& r = v.as_object();
                    if (auto it = reading.comments.find(std::string(r.at("symbol").as_string()));
                        it != reading.comments.end())
                        r["aiComment"] = it->second;
                }
            } else {
                ai_error = answer.error().detail;
                log::warn("[MarketScan] The AI model gave no reading: {}", ai_error);
            }
        }
    // No await lies between here and finish, so a reader sees the rows and the "done" status
    // appear together.
    auto& st = state();
    st.rows = std::move(sorted);
    st.ai_model = std::move(ai_model);
    st.ai_background = std::move(ai_background);
    st.ai_error = std::move(ai_error);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    log::info("[MarketScan] Scanned {} coins with {} requests in {} s", coins.size(), st.requests,
              seconds);
    const auto count = static_cast<std::int64_t>(coins.size());
    if (options.trending_slots > 0)
        finish(generation, "done",
               fmt::format("Scanned {} coins. No trending source is configured, so the trending "
                           "slots went to the most traded coins.",
                           count),
               "market_scan.done_without_trending", {{"count", count}});
    else
        finish(generation, "done", fmt::format("Scanned {} coins.", count), "market_scan.done",
               {{"count", count}});
}

}  // namespace

// Returns at once; the scan itself goes on in the background and reports through the state. The
// reply's first flag says a scan was queued, the second that one was already running for this
// vault.
StartReply start_scan(Services& s, const exchange::ConnectorConfig& config,
                      const ScanOptions& options, std::set<std::string> held) {
    auto& st = state();
    const auto generation = s.vaults.generation();
    if (st.running && st.generation == generation)
        return {false, true, "A market scan is already running"};
    // A scan of another vault that is still on its way ends unseen.
    st = ScanState{};
    // The state is complete before the coroutine is spawned, so a read right after this call
    // already shows "running".
    st.generation = generation;
    st.status = "running";
    st.running = true;
    st.started_at = entities::utc_now_text();
    st.options = options;
    log::info("[MarketScan] Scan of {} coins started", options.universe_size);
    // The handler matters only when an exception escapes run_scan. Without the finish here
    // `running` would stay true, and further starts for this vault would be refused.
    asio::co_spawn(s.io, run_scan(s, config, options, std::move(held), generation),
                   [generation](std::exception_ptr e) {
                       if (!e) return;
                       try {
                           std::rethrow_exception(e);
                       } catch (const std::exception& ex) {
                           log::error("[MarketScan] The scan stopped: {}", ex.what());
                       }
                       finish(generation, "error", "The market scan stopped unexpectedly.");
                   });
    return {true, false, "Market scan queued"};
}

json::object scan_json(Services& s) {
    auto& st = state();
    const bool mine = st.generation == s.vaults.generation();
    static const ScanState none{};
    // Binds a reference to one of two existing objects, so the rows are not copied just to be
    // read.
    const auto& v = mine ? st : none;
    json::object out;
    out["Source"] = kSource;
    out["Status"] = v.status;
    out["Running"] = v.running;
    out["StartedAt"] = v.started_at.empty() ? json::value(nullptr) : json::value(v.started_at);
    out["FinishedAt"] = v.finished_at.empty() ? json::value(nullptr) : json::value(v.finished_at);
    out["Message"] = v.message;
    out["MessageCode"] = v.message_code;
    out["MessageParams"] = v.message_params;
    out["Progress"] = json::object{{"Done", v.done}, {"Total", v.total}};
    out["Requests"] = v.requests;
    // Defaults are the built-in options; Options are those of the last scan, or the same defaults
    // when this vault has had none.
    out["Defaults"] = to_json(ScanOptions{});
    out["Options"] = to_json(v.options);
    out["UniverseSizeMin"] = kUniverseSizeMin;
    out["UniverseSizeMax"] = kUniverseSizeMax;
    out["AiMaxCoinsMax"] = kAiMaxCoinsMax;
    out["AiBackground"] = v.ai_background;
    out["AiModel"] = v.ai_model;
    out["AiError"] = v.ai_error;
    out["Rows"] = v.rows;
    return out;
}

// Empty during a scan too, because the rows are stored only when it ends.
json::array scan_comments(Services& s) {
    json::array out;
    const auto& st = state();
    if (st.generation != s.vaults.generation()) return out;
    for (const auto& v : st.rows) {
        const auto& r = v.as_object();
        if (const auto& c = r.at("aiComment").as_string(); !c.empty())
            out.push_back(json::object{{"Base", r.at("symbol")}, {"Comment", c}});
    }
    return out;
}

}  // namespace brevant::engine::market_scan
