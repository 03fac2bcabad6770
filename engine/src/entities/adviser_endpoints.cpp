/*
 * Stores the switches of an adviser and answers the deploy requests of the same screens without
 * deploying anything. A state change passes the right and body checks, is cut down to the known
 * switches and is then written and read back in one transaction. The two deploy routes only check
 * the request and end in a "service unavailable" answer.
 */
#include "entities/adviser_endpoints.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>

#include "entities/entity_store.hpp"
#include "entities/request_support.hpp"

namespace brevant::engine::entities {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Access;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::string_view kNoTerminal =
    "No trading terminal is connected, so there is nothing to deploy to.";
// The switches that make up an adviser's state.
constexpr std::string_view kStateFields[] = {"Running", "Autotrade", "IsMaster", "Retired"};

// The right and the body are checked before the database is opened, so a refused request never
// reaches it.
awaitable<Response> update_adviser_state(Services& s, Request& req) {
    if (auto refused = refuse_unless(req, Right::Write)) co_return *refused;
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    const auto* id = body->if_contains("Id");
    // Only a JSON integer that fits a signed 64-bit number passes: a missing Id, "5" in quotes and
    // 5.0 all get the same answer.
    if (!id || !id->is_int64())
        co_return server::problem(status::bad_request, "Id must be a whole number.");
    // Only the listed switches are copied, matched by exact spelling. A body with Running and Name
    // changes Running and silently drops Name, so this route cannot edit the rest of the record.
    json::object state;
    for (const auto& [key, value] : *body)
        for (auto name : kStateFields)
            if (key == name) state[key] = value;
    auto db = open_db(s);
    if (!db) co_return db.error();
    const auto& table = *find_entity(kAdviser);
    co_return in_transaction(**db, [&] {
        if (auto r = update_record(**db, table, id->as_int64(), state, utc_now_text()); !r)
            return store_problem(r.error());
        // Read back inside the same transaction, so the name in the answer belongs to the row just
        // updated. A missing or non-text Name leaves a gap in the sentence instead of failing the
        // request.
        auto row = read_record(**db, table, id->as_int64());
        if (!row) return store_problem(row.error());
        const auto* name = row->if_contains("Name");
        return server::text_response(fmt::format(
            "Adviser {} saved; no trading terminal is connected to apply it.",
            name && name->is_string() ? std::string(name->as_string()) : std::string()));
    });
}

}  // namespace

std::expected<void, std::string> register_adviser_endpoints(server::Router& router, Services& s) {
    // The handler keeps a reference to the services, so they must outlive the router.
    if (auto r = router.add(verb::put, "/api/experts/UpdateAdviserState", Access::Token,
                            [&s](Request& req) { return update_adviser_state(s, req); });
        !r)
        return r;
    if (auto r = router.add(verb::get, "/api/experts/DeployScript/{id}", Access::Token,
                            [&s](Request& req) -> awaitable<Response> {
                                auto id = path_number(req, "id");
                                if (!id) co_return id.error();
                                auto db = open_db(s);
                                if (!db) co_return db.error();
                                // The terminal is looked up first so that an unknown id gets 404,
                                // while a known one gets 503.
                                auto found = record_exists(**db, *find_entity(kTerminal), *id);
                                if (!found) co_return store_problem(found.error());
                                if (!*found)
                                    co_return server::problem(
                                        status::not_found,
                                        fmt::format("There is no terminal with id {}.", *id));
                                co_return server::problem(status::service_unavailable, kNoTerminal);
                            });
        !r)
        return r;
    if (auto r = router.add(verb::get, "/api/experts/GenerateDeployScripts", Access::Token,
                            [](Request& req) -> awaitable<Response> {
                                // The role is compared here by exact text, and a request without
                                // claims is refused as well. No database is needed, since the
                                // answer is fixed.
                                if (!req.claims || req.claims->role != "ADMIN")
                                    co_return server::problem(
                                        status::forbidden,
                                        "Only an administrator can generate deploy scripts.");
                                co_return server::problem(status::service_unavailable, kNoTerminal);
                            });
        !r)
        return r;
    return {};
}

}  // namespace brevant::engine::entities
