/*
 * Serves the calendar's requests for event types and events out of the open vault. Each handler
 * checks its input first, then looks up the records it refers to, and touches the stored rows
 * last, so a refused request leaves the vault unchanged. Helpers hand back either a value or a
 * finished error answer, which the handler returns as it is. Storage failures all go through one
 * helper that logs the detail. The handlers keep no state between requests; the route table at the
 * end binds them to their paths.
 */
#include "events/events_endpoints.hpp"

#include <boost/json.hpp>
#include <charconv>

#include "entities/request_support.hpp"
#include "events/event_records.hpp"
#include "events/event_time.hpp"
#include "log/log.hpp"

namespace brevant::engine::events {

namespace asio = boost::asio;
namespace json = boost::json;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// The cause goes to the log only; the client gets a fixed sentence and code, so database text does
// not reach the screen.
Response storage(const std::string& error) {
    log::error("[Events] The vault could not be read or written: {}", error);
    return server::problem(status::internal_server_error, "The vault could not be written.",
                           "vault.write_failed");
}

// A 404 because the request addresses the type itself. An event that merely names a missing type
// gets a 400 from check_event_type under the same code.
Response unknown_type() {
    return server::problem(status::not_found, "The event type does not exist.",
                           "events.type_unknown");
}

Response unknown_event() {
    return server::problem(status::not_found, "The event does not exist.", "events.event_unknown");
}

// A range bound of the query, or nullopt when absent; the 400 answer when it is no UTC time.
Answer<std::optional<std::string>> bound(const Request& req, const std::string& name) {
    auto it = req.query.find(name);
    // An empty value counts as absent, so "from=" leaves that side of the range open instead of
    // failing.
    if (it == req.query.end() || it->second.empty()) return std::optional<std::string>{};
    // Normalising here is what makes the later text comparison valid: "2024-05-01T02:00+02:00" and
    // "2024-05-01T00:00Z" both become "2024-05-01T00:00:00Z".
    auto t = normalize_utc(it->second);
    if (!t)
        return std::unexpected(
            server::problem(status::bad_request,
                            "The parameter " + name + " must be an ISO-8601 UTC date and time.",
                            "events.range_time", {{"name", name}}));
    return t;
}

// Builds the filter for list_events. A missing or empty typ leaves the field at the default
// EventQuery gives it, and each bound stays nullopt when it was not sent.
Answer<EventQuery> event_query(const Request& req) {
    EventQuery q;
    if (auto it = req.query.find("typ"); it != req.query.end() && !it->second.empty()) {
        const auto& s = it->second;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), q.typ);
        // Comparing end with the end of the text refuses trailing characters: from_chars reads
        // "12abc" as 12 without an error. A number too large for the field comes back as an error
        // code, and negative numbers are refused separately.
        if (ec != std::errc() || end != s.data() + s.size() || q.typ < 0)
            return std::unexpected(
                server::problem(status::bad_request,
                                "The parameter typ must be an event type number.", "events.typ"));
    }
    auto from = bound(req, "from");
    if (!from) return std::unexpected(from.error());
    auto to = bound(req, "to");
    if (!to) return std::unexpected(to.error());
    // Both bounds have the same fixed-width UTC form, so text order is time order. Equal bounds
    // pass; the check only applies when both were sent.
    if (*from && *to && **from > **to)
        return std::unexpected(server::problem(
            status::bad_request, "The start of the range is after its end.", "events.range"));
    q.from = std::move(*from);
    q.to = std::move(*to);
    return q;
}

// Events belong to a stored type or to one of the two the calendar offers without any.
std::optional<Response> check_event_type(vault::Database& db, std::int64_t typ) {
    // The two built-in types have no stored row, so they must be accepted before the lookup, which
    // would not find them.
    if (typ == kDefaultType || typ == kNewsType) return std::nullopt;
    // A typ of zero or below that is not built in skips the database and is treated as not found,
    // ending in the 400 below. The outer result tells whether the read worked, the inner optional
    // whether the row exists.
    auto found = typ > 0 ? find_type(db, typ) : std::optional<EventType>{};
    if (!found) return storage(found.error());
    if (!*found)
        return server::problem(status::bad_request, "The event type does not exist.",
                               "events.type_unknown");
    return std::nullopt;
}

Response event_types(vault::Database& db, Request& req) {
    auto list = list_types(db, entities::query_flag(req, "showRetired"));
    if (!list) return storage(list.error());
    json::array out;
    for (const auto& t : *list) out.push_back(to_json(t));
    return server::json_response(out);
}

Response add_event_type(vault::Database& db, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) return body.error();
    auto t = event_type_from(*body);
    if (!t) return t.error();
    // The new id is the whole answer, sent as plain text and not as a JSON object.
    auto id = insert_type(db, *t);
    if (!id) return storage(id.error());
    return server::text_response(std::to_string(*id));
}

Response update_event_type(vault::Database& db, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) return body.error();
    auto t = event_type_from(*body);
    if (!t) return t.error();
    // The id comes from the body, not from the path. The lookup before the write is what turns an
    // unknown id into a 404.
    auto found = find_type(db, t->id);
    if (!found) return storage(found.error());
    if (!*found) return unknown_type();
    if (auto r = update_type(db, *t); !r) return storage(r.error());
    // The answer repeats the values parsed from the request; the row is not read back after the
    // update.
    return server::json_response(to_json(*t));
}

Response remove_event_type(vault::Database& db, Request& req) {
    auto id = entities::path_number(req, "id");
    if (!id) return id.error();
    auto found = find_type(db, *id);
    if (!found) return storage(found.error());
    if (!*found) return unknown_type();
    // Counted before the delete so that no event is left pointing at a type that is gone. With 3
    // events still using it, the answer is a 409 carrying count 3, and the type stays.
    auto used = events_of_type(db, *id);
    if (!used) return storage(used.error());
    if (*used > 0)
        return server::problem(status::conflict,
                               "The event type still has " + std::to_string(*used) +
                                   " events; retire it or remove its events first.",
                               "events.type_in_use", {{"count", *used}});
    if (auto r = delete_type(db, *id); !r) return storage(r.error());
    return server::json_response(json::object{{"Id", *id}});
}

Response events_in_range(vault::Database& db, Request& req) {
    auto q = event_query(req);
    if (!q) return q.error();
    auto list = list_events(db, *q);
    if (!list) return storage(list.error());
    json::array out;
    for (const auto& e : *list) out.push_back(to_json(e));
    return server::json_response(out);
}

Response add_event(vault::Database& db, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) return body.error();
    auto e = event_from(*body);
    if (!e) return e.error();
    // Runs before the insert, so an event is stored only with a type that exists or is built in.
    if (auto refused = check_event_type(db, e->typ)) return *refused;
    auto id = insert_event(db, *e);
    if (!id) return storage(id.error());
    return server::text_response(std::to_string(*id));
}

Response update_event_record(vault::Database& db, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) return body.error();
    auto e = event_from(*body);
    if (!e) return e.error();
    // The event is looked up before its type, so an unknown event gives a 404 even when the type
    // it names is missing too.
    auto found = find_event(db, e->id);
    if (!found) return storage(found.error());
    if (!*found) return unknown_event();
    if (auto refused = check_event_type(db, e->typ)) return *refused;
    if (auto r = update_event(db, *e); !r) return storage(r.error());
    return server::json_response(to_json(*e));
}

// The calendar sends the whole event; only its id matters here.
Response remove_event(vault::Database& db, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) return body.error();
    const auto* id = body->if_contains("Id");
    // A missing, non-integer or non-positive Id gets the same 404 as an unknown event. The
    // is_int64 test must come before as_int64, which throws on any other kind of value.
    if (!id || !id->is_int64() || id->as_int64() <= 0) return unknown_event();
    auto found = find_event(db, id->as_int64());
    if (!found) return storage(found.error());
    if (!*found) return unknown_event();
    if (auto r = delete_event(db, id->as_int64()); !r) return storage(r.error());
    return server::json_response(json::object{{"Id", id->as_int64()}});
}

}  // namespace

std::expected<void, std::string> register_events_endpoints(server::Router& router, Services& s) {
    // The flag is false for the two reading routes and true for the six that change the vault.
    // Removing a type takes its id from the path, while removing an event reads it from the body.
    const entities::VaultRoute routes[] = {
        {verb::get, "/api/bots/EventTypes", false, &event_types},
        {verb::post, "/api/bots/AddEventType", true, &add_event_type},
        {verb::post, "/api/bots/UpdateEventType", true, &update_event_type},
        {verb::delete_, "/api/bots/RemoveEventType/{id}", true, &remove_event_type},
        {verb::get, "/api/bots/Events", false, &events_in_range},
        {verb::post, "/api/bots/AddEvent", true, &add_event},
        {verb::post, "/api/bots/UpdateEvent", true, &update_event_record},
        {verb::delete_, "/api/bots/RemoveEvent", true, &remove_event},
    };
    return entities::add_vault_routes(router, s, routes);
}

}  // namespace brevant::engine::events
