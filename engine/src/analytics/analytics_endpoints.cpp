/*
 * Answers requests for account history and currency data from the currently open vault. Two hub
 * streams return a month's daily performance and a capital curve, and two token-protected GET
 * routes list currencies and their symbols. A stream handler finds the vault, parses the message
 * against the vault's own today, loads converted account states, builds the series and returns its
 * frames in order. Every path through a stream handler finishes with an end frame, whose text is
 * empty on success and the reason otherwise.
 */
#include "analytics/analytics_endpoints.hpp"

#include <fmt/ranges.h>

#include <boost/json.hpp>

#include "analytics/analytics_requests.hpp"
#include "analytics/analytics_store.hpp"
#include "entities/request_support.hpp"
#include "log/log.hpp"

namespace brevant::engine::analytics {

namespace {

namespace json = boost::json;
using hub::Hub;
using std::chrono::sys_days;

// Types 7 and 10 serve twice: as the request type registered with the hub and as the type of the
// first frame of the answer.
constexpr int kPerformanceType = 7;
constexpr int kPointType = 8;
constexpr int kEndType = 9;
constexpr int kCapitalType = 10;
constexpr int kMoneyScale = 2;

using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

// The detail goes only to the log; the client gets a fixed text and code with status 500.
Response vault_failure(const std::string& detail) {
    log::error("[Analytics] The vault could not be read: {}", detail);
    return server::problem(status::internal_server_error, "The vault could not be read.",
                           "vault.read_failed");
}

constexpr std::string_view kNoVault = "No vault is open.";
constexpr std::string_view kReadFailed = "The account history could not be read.";

// Balances are dated in the vault's wall-clock time, so "today" is too.
sys_days today(vault::Database& db) {
    // If the vault's time text does not parse as a day, the system clock's UTC day is used, which
    // can differ from the local date around midnight.
    if (auto day = parse_day(entities::wall_now_text(db))) return *day;
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
}

// A request that cannot be answered still ends its stream, with the reason as the end's text.
std::vector<Hub::Frame> refused(int start_type, std::string_view reason) {
    // The start frame is sent even here, with empty text, so a refusal has the same start and end
    // frames as an answer without points.
    return {{start_type, ""}, {kEndType, std::string(reason)}};
}

// A failed load is logged in full and replaced by the general text for the client. Currencies
// without a rate are no failure: the states are still returned and the gap shows only as a log
// warning.
std::expected<LoadedStates, std::string> states_for(vault::Database& db, const StateQuery& query) {
    auto loaded = load_states(db, query);
    if (!loaded) {
        log::error("[Analytics] Account states could not be read: {}", loaded.error());
        return std::unexpected(std::string(kReadFailed));
    }
    if (!loaded->unconverted.empty())
        log::warn("[Analytics] Accounts in {} are left out: no rate converts them to USD",
                  fmt::join(loaded->unconverted, ", "));
    return loaded;
}

// X holds only the day of the month, which stays unambiguous because performance_request never
// yields days from more than one month.
json::object performance_json(const PerformancePoint& p) {
    return {{"X", p.day_of_month},
            {"TradingChange", p.trading_change.fixed(kMoneyScale)},
            {"TradingValue", p.trading_value.fixed(kMoneyScale)},
            {"CryptoChange", p.crypto_change.fixed(kMoneyScale)},
            {"CryptoValue", p.crypto_value.fixed(kMoneyScale)},
            {"CheckingChange", p.checking_change.fixed(kMoneyScale)}};
}

std::vector<Hub::Frame> performance(Services& s, const hub::Envelope& e) {
    auto* vault = s.vaults.current();
    if (!vault) return refused(kPerformanceType, kNoVault);
    auto range = performance_request(e.message, today(vault->db));
    if (!range) return refused(kPerformanceType, range.error());
    // States are read from one day before the range, while the trades below start on its first
    // day: for March 2024 the states begin on 29 February. The 0 stands where capital passes its
    // wallet id.
    auto loaded = states_for(vault->db, {range->first - std::chrono::days{1}, range->last, 0});
    if (!loaded) return refused(kPerformanceType, loaded.error());
    std::vector<std::string> unconverted;
    auto trades = load_trade_results(vault->db, {range->first, range->last, 0}, unconverted);
    if (!trades) {
        log::error("[Analytics] Deals could not be read: {}", trades.error());
        return refused(kPerformanceType, kReadFailed);
    }
    if (!unconverted.empty())
        log::warn("[Analytics] Deals in {} are left out: no rate converts them to USD",
                  fmt::join(unconverted, ", "));
    // The start frame repeats the request text, then each point gets its own frame.
    std::vector<Hub::Frame> frames{{kPerformanceType, e.message}};
    for (const auto& p : performance_series(loaded->states, *trades, range->first, range->last))
        frames.push_back({kPointType, json::serialize(performance_json(p))});
    frames.push_back({kEndType, ""});
    return frames;
}

std::vector<Hub::Frame> capital(Services& s, const hub::Envelope& e) {
    auto* vault = s.vaults.current();
    if (!vault) return refused(kCapitalType, kNoVault);
    auto request = capital_request(e.message, today(vault->db));
    if (!request) return refused(kCapitalType, request.error());
    auto loaded =
        states_for(vault->db, {request->days.first, request->days.last, request->wallet_id});
    if (!loaded) return refused(kCapitalType, loaded.error());
    json::array points;
    for (const auto& p : capital_series(loaded->states, request->days.first, request->days.last))
        points.push_back(
            json::object{{"Date", day_text(p.day)}, {"Balance", p.balance.fixed(kMoneyScale)}});
    // Unlike performance, the whole series travels as one JSON array in the start frame, so no
    // point frames are sent.
    return {{kCapitalType, json::serialize(points)}, {kEndType, ""}};
}

awaitable<Response> currencies(Services& s, Request&) {
    auto db = entities::open_db(s);
    if (!db) co_return db.error();
    auto rows = load_currencies(**db);
    if (!rows) co_return vault_failure(rows.error());
    json::array out;
    for (const auto& c : *rows)
        out.push_back(json::object{{"Id", c.id}, {"Name", c.name}, {"Retired", c.retired}});
    co_return server::json_response(out);
}

// The parameter is checked before the database is opened, so a missing or empty currency gives
// status 400 even when no vault is available.
awaitable<Response> currency_symbols(Services& s, Request& req) {
    const auto it = req.query.find("currency");
    if (it == req.query.end() || it->second.empty())
        co_return server::problem(status::bad_request, "Select a currency to simulate",
                                  "analytics.no_currency");
    auto db = entities::open_db(s);
    if (!db) co_return db.error();
    auto rows = load_currency_symbols(**db, it->second);
    if (!rows) co_return vault_failure(rows.error());
    json::array out;
    for (const auto& c : *rows)
        out.push_back(json::object{{"Id", c.id},
                                   {"Name", c.name},
                                   {"MetaSymbol", c.meta_symbol},
                                   {"QuotesUsd", c.quotes_usd},
                                   {"Inverted", c.inverted}});
    co_return server::json_response(out);
}

}  // namespace

// The handlers keep a reference to the services, which must therefore outlive the router and the
// hub. Registration stops at the first failure and does not undo what was already added.
std::expected<void, std::string> register_analytics_endpoints(server::Router& router, Services& s) {
    // The capital simulation's currencies and the symbols that supply their rates.
    if (auto r = router.add(verb::get, "/api/wallets/GetCurrencies", server::Access::Token,
                            [&s](Request& req) { return currencies(s, req); });
        !r)
        return r;
    if (auto r = router.add(verb::get, "/api/wallets/GetCurrencySymbols", server::Access::Token,
                            [&s](Request& req) { return currency_symbols(s, req); });
        !r)
        return r;
    if (!s.hub.on_stream(kPerformanceType,
                         [&s](const hub::Envelope& e, bool) { return performance(s, e); }))
        return std::unexpected("hub frame type 7 is handled twice");
    if (!s.hub.on_stream(kCapitalType,
                         [&s](const hub::Envelope& e, bool) { return capital(s, e); }))
        return std::unexpected("hub frame type 10 is handled twice");
    return {};
}

}  // namespace brevant::engine::analytics
