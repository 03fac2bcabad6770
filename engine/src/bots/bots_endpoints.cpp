/*
 * Serves the HTTP routes for bots: the bots and their settings, the recommended orders, the stored
 * strategy logs, and the start and stop of strategy runs. Handlers check the request, look up the
 * bot where one is named, call the store and answer with JSON, a short text or a shared problem
 * response. The member helpers return either a value or a finished error Response, which the
 * handlers pass on unchanged. The routes for reading logs, starting and stopping share one
 * StrategyRuns object, so a log request can show the text of a run still going.
 */
#include "bots/bots_endpoints.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <memory>

#include "bots/bots_store.hpp"
#include "bots/order_extraction.hpp"
#include "bots/strategy_jobs.hpp"
#include "bots/strategy_prompt.hpp"
#include "bots/strategy_runs.hpp"
#include "bots/symbol_name.hpp"
#include "brain/model_settings.hpp"
#include "entities/request_support.hpp"
#include "forecast/timeframe.hpp"
#include "log/log.hpp"

namespace brevant::engine::bots {

namespace asio = boost::asio;
namespace json = boost::json;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// The values RiskBuy and RiskSell may take. The sentence in risk_member spells them out again, so
// the two must change together.
constexpr std::array<std::int64_t, 6> kRiskLevels{0, 1, 2, 3, 4, 100};
// Matched exactly, capitals included. timeframe_member repeats the list in its error sentence,
// which must be kept in step.
constexpr std::array<std::string_view, 9> kBotTimeframes{"M1", "M5", "M15", "M30", "H1",
                                                         "H4", "D1", "W1",  "MN1"};

// The cause goes to the log alone; the client gets a fixed sentence and code. Failed reads end
// here as well as failed writes.
Response storage(const std::string& why) {
    log::error("[Bots] The vault could not be read or written: {}", why);
    return server::problem(status::internal_server_error, "The vault could not be written.",
                           "vault.write_failed");
}

Response bad(std::string_view sentence) {
    return server::problem(status::bad_request, sentence);
}

Response unknown_bot() {
    return server::problem(status::not_found, "There is no such bot.", "bots.unknown_bot");
}

// A missing parameter and an empty one look the same to the caller: both give an empty text.
std::string query(const Request& req, const std::string& name) {
    auto it = req.query.find(name);
    return it == req.query.end() ? std::string() : it->second;
}

// JSON numbers written from the stored decimal text, so the figure the model gave is the one
// shown; an empty text is null.
json::value number(const std::string& text) {
    if (text.empty()) return nullptr;
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    // Text that is not valid JSON is sent as a string rather than lost: "1.0850" becomes a number,
    // while "market" stays "market".
    return ec ? json::value(text) : v;
}

// Used by list, add and update, so a bot has the same shape in all three answers. Adviser is null
// for every bot.
json::object bot_json(const Bot& b) {
    return {{"Id", b.id},
            {"Symbol", json::object{{"Name", b.symbol}}},
            {"Timeframe", b.timeframe},
            {"RiskBuy", b.risk_buy},
            {"RiskSell", b.risk_sell},
            {"LotsByRisk", b.lots_by_risk},
            {"Retired", b.retired},
            {"Adviser", nullptr}};
}

json::object settings_json(const StrategySettings& s) {
    return {{"BotId", s.bot_id},     {"ScheduleEnabled", s.schedule_enabled},
            {"Default", s.default_}, {"Python", s.python},
            {"Graph", s.graph},      {"Global", s.global}};
}

// The price and ratio figures are stored as text and go through number, so an empty one reaches
// the client as null; Edge and Reason are sent as they are.
json::object order_json(const StoredOrder& o) {
    return {{"Id", o.id},
            {"Symbol", o.symbol},
            {"Strategy", o.strategy},
            {"OrderType", o.order.order_type},
            {"Direction", o.order.direction},
            {"Entry", number(o.order.entry)},
            {"SL", number(o.order.sl)},
            {"TP", number(o.order.tp)},
            {"Volume", number(o.order.volume)},
            {"RR", number(o.order.rr)},
            {"Edge", o.order.edge},
            {"PWin", number(o.order.pwin)},
            {"Reason", o.order.reason},
            {"CreatedAt", o.created_at}};
}

// The error is a complete 400 response, ready to be returned. 0, -3, 5.0 and "5" are all refused,
// since just a JSON integer above zero counts as an id.
std::expected<std::int64_t, Response> id_member(const json::object& body, std::string_view name) {
    const auto* v = body.if_contains(name);
    if (!v || !v->is_int64() || v->as_int64() <= 0)
        return std::unexpected(bad(fmt::format("{} must be a positive whole number.", name)));
    return v->as_int64();
}

// A missing or null member takes the fallback, and any other non-boolean is an error, so 1 or
// "true" is not read as true. The fallback decides what leaving a member out means: update passes
// the stored value, put_settings passes false.
std::expected<bool, Response> flag_member(const json::object& body, std::string_view name,
                                          bool fallback) {
    const auto* v = body.if_contains(name);
    if (!v || v->is_null()) return fallback;
    if (!v->is_bool()) return std::unexpected(bad(fmt::format("{} must be true or false.", name)));
    return v->as_bool();
}

std::expected<std::string, Response> timeframe_member(const json::object& body,
                                                      const std::string& fallback) {
    const auto* v = body.if_contains("Timeframe");
    if (!v || v->is_null()) return fallback;
    if (v->is_string())
        for (auto tf : kBotTimeframes)
            if (v->as_string() == tf) return std::string(tf);
    return std::unexpected(
        bad("The timeframe must be one of M1, M5, M15, M30, H1, H4, D1, W1, MN1."));
}

// Only JSON integers are compared with the list, so 2 is accepted but 2.0 and "2" are refused. As
// in flag_member, null counts as left out.
std::expected<std::int64_t, Response> risk_member(const json::object& body, std::string_view name,
                                                  std::int64_t fallback) {
    const auto* v = body.if_contains(name);
    if (!v || v->is_null()) return fallback;
    if (v->is_int64() &&
        std::find(kRiskLevels.begin(), kRiskLevels.end(), v->as_int64()) != kRiskLevels.end())
        return v->as_int64();
    return std::unexpected(bad(fmt::format("{} must be one of 0, 1, 2, 3, 4 or 100.", name)));
}

Response list(vault::Database& db, Request& req) {
    auto bots = list_bots(db, entities::query_flag(req, "showRetired"));
    if (!bots) return storage(bots.error());
    json::array out;
    for (const auto& b : *bots) out.push_back(bot_json(b));
    return server::json_response(out);
}

// Reads just the symbol and the timeframe, which is H1 when left out. The remaining fields keep
// the defaults of Bot, so risk levels sent here have no effect; UpdateBot sets them.
Response add(vault::Database& db, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) return body.error();
    const auto* symbol = body->if_contains("Symbol");
    if (!symbol || !symbol->is_string() || !is_symbol_name(symbol->as_string()))
        return bad("The symbol must be 1 to 32 letters, digits or . _ - #.");
    Bot b;
    b.symbol = std::string(symbol->as_string());
    auto tf = timeframe_member(*body, "H1");
    if (!tf) return tf.error();
    b.timeframe = *tf;
    auto id = insert_bot(db, b);
    if (!id) return storage(id.error());
    // The id exists only after the insert, and the client needs it for later calls, so it is
    // filled in before the bot is sent back.
    b.id = *id;
    return server::json_response(bot_json(b));
}

// A partial update: the stored bot supplies the fallback for each member left out. {"Id": 7,
// "RiskBuy": 2} therefore changes the buy risk of bot 7 and nothing else. The symbol is not read,
// so it cannot be changed here.
Response update(vault::Database& db, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) return body.error();
    auto id = id_member(*body, "Id");
    if (!id) return id.error();
    auto found = find_bot(db, *id);
    if (!found) return storage(found.error());
    if (!*found) return unknown_bot();
    Bot b = **found;
    auto tf = timeframe_member(*body, b.timeframe);
    if (!tf) return tf.error();
    auto buy = risk_member(*body, "RiskBuy", b.risk_buy);
    if (!buy) return buy.error();
    auto sell = risk_member(*body, "RiskSell", b.risk_sell);
    if (!sell) return sell.error();
    auto lots = flag_member(*body, "LotsByRisk", b.lots_by_risk);
    if (!lots) return lots.error();
    auto retired = flag_member(*body, "Retired", b.retired);
    if (!retired) return retired.error();
    // Assigned only after every member has passed its check, so one bad member means that nothing
    // is written.
    b.timeframe = *tf;
    b.risk_buy = *buy;
    b.risk_sell = *sell;
    b.lots_by_risk = *lots;
    b.retired = *retired;
    if (auto r = update_bot(db, b); !r) return storage(r.error());
    return server::json_response(bot_json(b));
}

Response get_settings(vault::Database& db, Request& req) {
    auto id = entities::path_number(req, "botId");
    if (!id) return id.error();
    // Looked up first so that an id without a bot gives a 404 instead of settings for a bot that
    // is not there.
    auto found = find_bot(db, *id);
    if (!found) return storage(found.error());
    if (!*found) return unknown_bot();
    auto s = load_settings(db, *id);
    if (!s) return storage(s.error());
    return server::json_response(settings_json(*s));
}

Response put_settings(vault::Database& db, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) return body.error();
    auto id = id_member(*body, "BotId");
    if (!id) return id.error();
    auto found = find_bot(db, *id);
    if (!found) return storage(found.error());
    if (!*found) return unknown_bot();
    // Starts from the id alone and not from the stored settings, so the request replaces all five
    // flags. {"BotId": 3, "Python": true} switches the other four off.
    StrategySettings s{.bot_id = *id};
    for (auto [name, out] : {std::pair{"ScheduleEnabled", &s.schedule_enabled},
                             std::pair{"Default", &s.default_}, std::pair{"Python", &s.python},
                             std::pair{"Graph", &s.graph}, std::pair{"Global", &s.global}}) {
        auto v = flag_member(*body, name, false);
        if (!v) return v.error();
        *out = *v;
    }
    if (auto r = save_settings(db, s); !r) return storage(r.error());
    return server::json_response(settings_json(s));
}

Response orders(vault::Database& db, Request& req) {
    // The symbol is optional; when it is missing, list_orders receives an empty text.
    auto list = list_orders(db, query(req, "symbol"));
    if (!list) return storage(list.error());
    json::array out;
    for (const auto& o : *list) out.push_back(order_json(o));
    return server::json_response(out);
}

Response remove_order(vault::Database& db, Request& req) {
    auto id = entities::path_number(req, "id");
    if (!id) return id.error();
    auto gone = delete_order(db, *id);
    if (!gone) return storage(gone.error());
    // The store call worked but no order had this id, which is a 404 and not a storage error. A
    // second delete of the same order ends here.
    if (!*gone)
        return server::problem(status::not_found, "There is no such recommended order.",
                               "bots.unknown_order");
    return server::json_response(json::object{{"Id", *id}});
}

Response clear_all_orders(vault::Database& db, Request&) {
    auto n = clear_orders(db);
    if (!n) return storage(n.error());
    // The body is the bare number of orders removed, not an object.
    return server::json_response(static_cast<std::int64_t>(*n));
}

// The strategy of a stream key "bots:{symbol}:{strategy}", when it is one of the four.
std::optional<std::pair<std::string, std::string>> stream_parts(const std::string& key) {
    // For "bots:EURUSD:python" the last colon is at 11, so the symbol is the 6 characters from
    // position 5 and the strategy is "python". "bots:EURUSD" has its last colon at 4 and
    // "bots::python" at 5; both are refused because no symbol stands between the colons.
    if (!key.starts_with("bots:")) return std::nullopt;
    const auto colon = key.rfind(':');
    if (colon <= 5) return std::nullopt;
    std::string strategy = key.substr(colon + 1);
    if (!find_strategy(strategy)) return std::nullopt;
    return std::pair{key.substr(5, colon - 5), std::move(strategy)};
}

// Rebuilds the recommended orders from the stored logs. Each readable log replaces the orders of
// its own symbol and strategy, so running this twice does not pile up duplicates.
Response extract_all(vault::Database& db, Request&) {
    auto logs = all_logs(db);
    if (!logs) return storage(logs.error());
    std::size_t found = 0, buffers = 0;
    // Taken once before the loop, so all orders of one extraction carry the same creation time.
    const std::string now = entities::utc_now_text();
    for (const auto& [key, content] : *logs) {
        auto parts = stream_parts(key);
        if (!parts) continue;
        auto extracted = extract_orders(content);
        if (!extracted) continue;  // a log without a readable plan keeps the orders it had
        // Counts just the logs that gave a plan; keys of another form and logs without a readable
        // plan do not show in the reported total.
        ++buffers;
        found += extracted->size();
        if (auto r = replace_orders(db, parts->first, parts->second, *extracted, now); !r)
            return storage(r.error());
    }
    log::info("[Bots] Extracted {} order(s) from {} log buffer(s)", found, buffers);
    return server::text_response(
        fmt::format("Extracted {} order(s) from {} log buffer(s).", found, buffers));
}

Response stats_today(vault::Database& db, Request&) {
    // The first 10 characters are the date, so the count starts at midnight UTC and not at the
    // user's local midnight: on 2025-03-04 the text is "2025-03-04T00:00:00Z".
    const std::string today = entities::utc_now_text().substr(0, 10) + "T00:00:00Z";
    auto counts = runs_since(db, today);
    if (!counts) return storage(counts.error());
    json::object out;
    // A strategy run, or a free prompt routed to the bot, is one call of one turn.
    for (const auto& c : *counts)
        out[c.symbol] = json::object{{"Calls", c.calls}, {"Turns", c.calls}};
    return server::json_response(out);
}

}  // namespace

// Stops at the first route that cannot be added and returns its error; routes added before it are
// not taken back here.
std::expected<void, std::string> register_bots_endpoints(server::Router& router, Services& s) {
    // Held by shared_ptr because the handlers below capture it and are called long after this
    // function has returned; a reference to a local would dangle.
    auto runs = std::make_shared<StrategyRuns>(s);
    share_strategy_runs(runs);
    const auto tok = server::Access::Token;
    // Handlers that need nothing beyond the database and the request are plain functions and fit
    // in this table; those that use runs have to capture it and are added one by one below. The
    // flag is true for the routes that change the vault.
    const entities::VaultRoute routes[] = {
        {verb::get, "/api/bots", false, &list},
        {verb::post, "/api/bots/AddBot", true, &add},
        {verb::put, "/api/bots/UpdateBot", true, &update},
        {verb::get, "/api/bots/StrategySettings", false, &get_settings},
        {verb::put, "/api/bots/StrategySettings", true, &put_settings},
        {verb::get, "/api/bots/RecommendedOrders", false, &orders},
        {verb::delete_, "/api/bots/RemoveRecommendedOrder/{id}", true, &remove_order},
        {verb::delete_, "/api/bots/ClearRecommendedOrders", true, &clear_all_orders},
        {verb::post, "/api/bots/ExtractOrders", true, &extract_all},
        {verb::get, "/api/bots/SymbolStatsToday", false, &stats_today},
    };
    if (auto added = entities::add_vault_routes(router, s, routes); !added) return added;

    if (auto r =
            router.add(verb::get, "/api/bots/Logs", tok,
                       entities::vault_handler(
                           s, false,
                           [runs](vault::Database& db, Request& req) {
                               const std::string symbol = query(req, "symbol");
                               const std::string strategy = query(req, "strategy");
                               // The symbol must be well formed, but the strategy need only be
                               // present: an unknown name simply forms a key like any other.
                               if (!is_symbol_name(symbol) || strategy.empty())
                                   return bad("The symbol and the strategy are required.");
                               const std::string key = stream_key(symbol, strategy);
                               // The live text comes first, so a client polling during a run sees
                               // its progress and not the stored log. The vault is read only when
                               // there is no live text.
                               if (auto live = runs->live_log(key))
                                   return server::json_response(json::object{{"content", *live}});
                               auto content = load_log(db, key);
                               if (!content) return storage(content.error());
                               return server::json_response(json::object{{"content", *content}});
                           }));
        !r)
        return r;

    // Runs still going keep their live text; the stored logs go, and so does the schedule that
    // would fill them again.
    if (auto r = router.add(verb::post, "/api/bots/ClearAllLogs", tok,
                            entities::vault_handler(s, true,
                                                    [](vault::Database& db, Request&) {
                                                        auto n = clear_logs(db);
                                                        if (!n) return storage(n.error());
                                                        // Reached only when the logs were cleared. If this
                                                        // step fails the client gets the storage error and
                                                        // not the count.
                                                        if (auto off = disable_schedules(db); !off)
                                                            return storage(off.error());
                                                        return server::json_response(
                                                            static_cast<std::int64_t>(*n));
                                                    }));
        !r)
        return r;

    if (auto r = router.add(
            verb::post, "/api/bots/RunAnalysis", tok,
            entities::vault_handler(
                s, false,
                [runs](vault::Database& db, Request& req) -> Response {
                    // This route is registered with false although it starts work, so the handler
                    // asks for the Write right itself, as StopAnalysis does.
                    if (auto refused = entities::refuse_unless(req, entities::Right::Write))
                        return *refused;
                    auto body = server::parse_object_body(req);
                    if (!body) return body.error();
                    auto id = id_member(*body, "BotId");
                    if (!id) return id.error();
                    // A missing strategy, one that is not a text and an unknown name all end as a
                    // null pointer and share one refusal.
                    const auto* key = body->if_contains("Strategy");
                    const Strategy* strategy =
                        key && key->is_string() ? find_strategy(key->as_string()) : nullptr;
                    if (!strategy)
                        return bad("The strategy must be one of default, python, graph, global.");
                    auto found = find_bot(db, *id);
                    if (!found) return storage(found.error());
                    if (!*found) return unknown_bot();
                    if ((*found)->retired)
                        return server::problem(status::conflict, "A retired bot does not run.",
                                               "bots.retired");
                    // Fetched last, so a bad request, an unknown bot or a retired one is reported
                    // as such even when no model is set up.
                    auto connection = brain::model_connection(db);
                    if (!connection) {
                        const auto& f = connection.error();
                        // A failure without a code becomes a plain 500 with its detail; one with a
                        // code keeps its own status, code and parameters, so the client can tell
                        // the cases apart.
                        if (f.code.empty())
                            return server::problem(status::internal_server_error, f.detail);
                        return server::problem(static_cast<status>(f.status), f.detail, f.code,
                                               f.params);
                    }
                    // The bot is passed as it was just read, and the connection is moved in
                    // because nothing here uses it again. The answer to the client is whatever
                    // start returns.
                    return runs->start(db, **found, *strategy, std::move(*connection));
                }));
        !r)
        return r;

    return router.add(
        verb::post, "/api/bots/StopAnalysis", tok,
        entities::vault_handler(s, false, [runs](vault::Database&, Request& req) -> Response {
            if (auto refused = entities::refuse_unless(req, entities::Right::Write))
                return *refused;
            auto body = server::parse_object_body(req);
            if (!body) return body.error();
            auto id = id_member(*body, "BotId");
            if (!id) return id.error();
            // The bot is not looked up in the vault, so an unknown id and an idle bot get the same
            // 409.
            if (!runs->stop(*id))
                return server::problem(status::conflict, "This bot has no strategy run under way.",
                                       "bots.not_running");
            return server::text_response("Stopping");
        }));
}

}  // namespace brevant::engine::bots
