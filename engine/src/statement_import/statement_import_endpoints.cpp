/*
 * Registers the HTTP routes for statement import and categorisation rules. Each handler is wrapped
 * by in_vault, which finds the open vault and passes its database on; the handler then checks ids
 * or body, calls the store function and turns its result into a response. Store failures carry
 * their own status, code and parameters, which answer copies into the problem response. Statement
 * bodies are parsed into an arena owned by the handler, while a rule body goes through the
 * server's ordinary object parser.
 */
#include "statement_import/statement_import_endpoints.hpp"

#include <boost/json.hpp>
#include <charconv>

#include "statement_import/import_store.hpp"
#include "statement_import/rules_store.hpp"

namespace brevant::engine::statement_import {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;
using spending::Failure;

namespace {

inline constexpr int kBudgetAlertType = 16;

// The failure's status is a plain HTTP number, such as the 404 or 409 set in the rules store, so
// the cast is enough.
Response answer(const Failure& f) {
    return server::problem(static_cast<status>(f.status), f.detail, f.code, f.params);
}

template <class T>
Response json_or_failure(const Result<T>& r) {
    if (!r) return answer(r.error());
    return server::json_response(*r);
}

// The whole text must be one decimal number above zero. "12" gives 12, while "12x", "+5", " 5",
// "0", an empty text and a number too large for 64 bits give nothing.
std::optional<std::int64_t> positive_id(std::string_view text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v <= 0) return std::nullopt;
    return v;
}

// One element that is not a signed 64-bit integer refuses the whole list; 1.0 is parsed as a
// double and so fails too. Duplicates and unknown ids pass here and are caught by reorder_rules.
std::optional<std::vector<std::int64_t>> id_list(const std::string& body) {
    boost::system::error_code ec;
    auto value = json::parse(body, ec);
    if (ec || !value.is_array()) return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const auto& v : value.as_array()) {
        if (!v.is_int64()) return std::nullopt;
        ids.push_back(v.as_int64());
    }
    return ids;
}

// A statement's body holds up to a hundred thousand rows: their tree lives in one arena, freed at
// once when the answer is made, instead of a million separate blocks.
std::expected<json::value, Response> parse_statement_body(const Request& req,
                                                          json::monotonic_resource& arena) {
    boost::system::error_code ec;
    // The storage pointer does not own the arena, and the returned value still lives in it.
    // Callers declare the arena before the body, so that the body is destroyed first.
    json::value parsed = json::parse(req.body, ec, json::storage_ptr(&arena));
    if (ec || !parsed.is_object())
        return std::unexpected(
            server::problem(status::bad_request, "The request body must be a JSON object."));
    return parsed;
}

// The vault is looked up on each request, since it can be opened or closed after registration. The
// coroutine reads s and fn from the closure, not from its own frame, so the handler must stay
// alive until the response is made, and Services as long as the handler. There is no co_await
// between finding the vault and calling fn, so the coroutine is not suspended while fn uses the
// database.
template <class Fn>
server::Handler in_vault(Services& s, Fn fn) {
    return [&s, fn](Request& req) -> awaitable<Response> {
        auto* vault = s.vaults.current();
        if (!vault)
            co_return server::problem(status::conflict, "Open a vault first.", "vault.none_open");
        co_return fn(vault->db, req);
    };
}

Response unknown_rule() {
    return server::problem(status::not_found, "The rule does not exist.", "spending.rule_unknown");
}

}  // namespace

// Collects the routes in a list first, so that access level and error handling are applied in one
// loop at the end.
std::expected<void, std::string> register_statement_import_endpoints(server::Router& router,
                                                                     Services& s) {
    const auto tok = server::Access::Token;
    struct Route {
        verb method;
        const char* path;
        server::Handler handler;
    };
    std::vector<Route> routes;
    routes.push_back(
        {verb::get, "/api/spending/import/profile", in_vault(s, [](Database& db, Request& req) {
             auto it = req.query.find("accountId");
             // A missing accountId and a malformed one get the same answer.
             auto id = it == req.query.end() ? std::nullopt : positive_id(it->second);
             if (!id)
                 return server::problem(status::bad_request, "Choose an account",
                                        "spending.account");
             return json_or_failure(stored_profile(db, *id));
         })});
    routes.push_back(
        {verb::post, "/api/spending/import/preview", in_vault(s, [](Database& db, Request& req) {
             json::monotonic_resource arena;
             auto body = parse_statement_body(req, arena);
             if (!body) return body.error();
             auto preview = preview_statement(db, body->as_object());
             if (!preview) return answer(preview.error());
             Response ok;
             // The preview is already JSON text, so it moves into the body without being parsed or
             // serialized again.
             ok.body = std::move(*preview);
             return ok;
         })});
    routes.push_back(
        {verb::post, "/api/spending/import/commit", in_vault(s, [&s](Database& db, Request& req) {
             json::monotonic_resource arena;
             auto body = parse_statement_body(req, arena);
             if (!body) return body.error();
             auto r = commit_statement(db, body->as_object());
             if (!r) return answer(r.error());
             // Must come before the next line, which moves the alerts into the answer and would
             // leave nothing to broadcast. Without alerts nothing is sent, but the answer still
             // has an empty Alerts array.
             if (!r->alerts.empty()) s.hub.broadcast(kBudgetAlertType, json::serialize(r->alerts));
             r->answer["Alerts"] = std::move(r->alerts);
             return server::json_response(r->answer);
         })});
    routes.push_back(
        {verb::get, "/api/spending/import/batches",
         in_vault(s, [](Database& db, Request&) { return json_or_failure(list_batches(db)); })});
    routes.push_back({verb::post, "/api/spending/import/batches/{id}/undo",
                      in_vault(s, [](Database& db, Request& req) {
                          auto id = positive_id(req.params.at("id"));
                          // A malformed id can name no batch, so it is answered as not found and
                          // not as a bad request; the rule deletion and from-transaction routes do
                          // the same.
                          if (!id)
                              return server::problem(status::not_found,
                                                     "The import does not exist.",
                                                     "import.batch_unknown");
                          if (auto r = undo_batch(db, *id); !r) return answer(r.error());
                          return server::json_response(json::object{{"Id", *id}});
                      })});
    routes.push_back({verb::get, "/api/spending/rules", in_vault(s, [](Database& db, Request&) {
                          return json_or_failure(list_rules(db));
                      })});
    routes.push_back(
        {verb::post, "/api/spending/rules", in_vault(s, [](Database& db, Request& req) {
             auto body = server::parse_object_body(req);
             // An Id in the body, not in the path, decides between adding and updating, so this
             // one route serves both. The answer holds the id in either case, which is how a
             // caller learns that of a new rule.
             if (!body) return body.error();
             auto id = save_rule(db, *body);
             if (!id) return answer(id.error());
             return server::json_response(json::object{{"Id", *id}});
         })});
    routes.push_back(
        {verb::delete_, "/api/spending/rules/{id}", in_vault(s, [](Database& db, Request& req) {
             auto id = positive_id(req.params.at("id"));
             if (!id) return unknown_rule();
             if (auto r = delete_rule(db, *id); !r) return answer(r.error());
             return server::json_response(json::object{{"Id", *id}});
         })});
    routes.push_back(
        {verb::post, "/api/spending/rules/reorder", in_vault(s, [](Database& db, Request& req) {
             auto ids = id_list(req.body);
             if (!ids)
                 return server::problem(status::bad_request, "The body must be a list of rule ids.",
                                        "spending.rule_order_body");
             if (auto r = reorder_rules(db, *ids); !r) return answer(r.error());
             // Reads the list again after the change, so the caller gets the new Sort values.
             return json_or_failure(list_rules(db));
         })});
    routes.push_back({verb::post, "/api/spending/rules/from-transaction/{id}",
                      in_vault(s, [](Database& db, Request& req) {
                          auto id = positive_id(req.params.at("id"));
                          if (!id)
                              return server::problem(status::not_found,
                                                     "The transaction does not exist.",
                                                     "spending.txn_unknown");
                          auto rule = rule_from_transaction(db, *id);
                          if (!rule) return answer(rule.error());
                          return server::json_response(json::object{{"Id", *rule}});
                      })});
    // The first route the router refuses ends registration and its error is returned; routes added
    // before it are not taken out again. Handlers are moved out, so the list is of no use after
    // the loop.
    for (auto& r : routes)
        if (auto added = router.add(r.method, r.path, tok, std::move(r.handler)); !added)
            return added;
    return {};
}

}  // namespace brevant::engine::statement_import
