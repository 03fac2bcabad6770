/*
 * Serves stored property sets, each keyed by an entity type and an object id, over four routes:
 * two reads and two writes. Each handler checks the type before it opens the vault, and those that
 * take an object id then check that the record exists. Both writes share one handler, which
 * upserts the row and reads it back for the answer. Database errors are answered with one general
 * message, and their text is not passed on.
 */
#include "props/props_endpoints.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>

#include "entities/entity_types.hpp"
#include "entities/request_support.hpp"

namespace brevant::engine::props {

namespace json = boost::json;
using boost::asio::awaitable;
using entities::open_db;
using server::Access;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// The entity type numbers the product knows (Undefined 0 excluded).
constexpr std::int64_t kLastEntityType = 28;

// The shared answer for a failed statement, in the write handler as well as the reads.
Response vault_failure() {
    return server::problem(status::internal_server_error, "The vault could not be read.",
                           "vault.read_failed");
}

// Vals goes out as JSON text inside a string, not as a nested object, so a client has to parse it
// again. A missing time becomes an explicit null, so the member is present in every answer.
json::object instance(std::int64_t id, std::int64_t obj_id, std::int64_t type, std::string vals,
                      std::optional<std::string> updated) {
    json::object o{{"ID", id}, {"objId", obj_id}, {"entityType", type}, {"Vals", std::move(vals)}};
    if (updated)
        o["updated"] = *updated;
    else
        o["updated"] = nullptr;
    return o;
}

// Returns the refusal to send, or nothing when the type is in range. It must run before
// check_object, which narrows the type to int: the range of 1 to 28 is what makes that cast
// lossless.
std::optional<Response> check_type(std::int64_t type) {
    if (type < 1 || type > kLastEntityType)
        return server::problem(status::bad_request,
                               fmt::format("There is no record type {}.", type));
    return std::nullopt;
}

// A record id must name an existing record of a kind the vault keeps; 0 is the per-type slot.
std::optional<Response> check_object(vault::Database& db, std::int64_t type, std::int64_t obj_id) {
    if (obj_id < 0) return server::problem(status::bad_request, "objId must not be negative.");
    if (obj_id == 0) return std::nullopt;
    // Types without a table here have nothing to look the id up in, so any positive id is accepted
    // for them.
    const auto* table = entities::find_entity(static_cast<int>(type));
    if (!table) return std::nullopt;
    auto exists = entities::record_exists(db, *table, obj_id);
    if (!exists) return vault_failure();
    if (!*exists)
        return server::problem(status::not_found,
                               fmt::format("There is no {} with id {}.", table->label, obj_id));
    return std::nullopt;
}

// Has three outcomes: an error when the database fails, an empty optional when nothing is stored,
// and otherwise the row as JSON. Callers must test both layers, since an empty inner value is not
// a failure.
std::expected<std::optional<json::object>, std::string> find_instance(vault::Database& db,
                                                                      std::int64_t type,
                                                                      std::int64_t obj_id) {
    auto stmt = db.prepare(
        "SELECT Id, Vals, Updated FROM prop_instance WHERE EntityType = ?1 AND ObjId = ?2");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind({type, obj_id}); !b) return std::unexpected(b.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<json::object>{};
    return std::optional<json::object>{
        instance(stmt->column_int(0), obj_id, type, stmt->column_text(1), stmt->column_text(2))};
}

struct InstanceBody {
    std::int64_t type = 0;
    std::int64_t obj_id = 0;
    std::string vals;
};

// Reads the key, and the values too if need_vals is set. A number written as 5.0 is refused for
// entityType or objId, because JSON parsing makes it a double.
std::expected<InstanceBody, Response> instance_body(const Request& req, bool need_vals) {
    auto body = server::parse_object_body(req);
    if (!body) return std::unexpected(body.error());
    InstanceBody out;
    const auto* type = body->if_contains("entityType");
    const auto* obj = body->if_contains("objId");
    if (!type || !type->is_int64())
        return std::unexpected(
            server::problem(status::bad_request, "entityType must be a whole number."));
    if (!obj || !obj->is_int64())
        return std::unexpected(
            server::problem(status::bad_request, "objId must be a whole number."));
    out.type = type->as_int64();
    out.obj_id = obj->as_int64();
    // A reset stops here, so any Vals it sends is ignored, even a malformed one.
    if (!need_vals) return out;
    const auto* vals = body->if_contains("Vals");
    // Starts as null. Missing Vals and unparsable text both stay null and are refused by the
    // single object test below.
    json::value parsed;
    if (vals && vals->is_string()) {
        boost::system::error_code ec;
        parsed = json::parse(vals->as_string(), ec);
        if (ec) parsed = nullptr;
    } else if (vals) {
        parsed = *vals;
    }
    if (!parsed.is_object())
        return std::unexpected(server::problem(
            status::bad_request, "Vals must be a JSON object from property name to value."));
    // Serialized afresh, so the object form and the text form are stored alike: { "a" : 1 } sent
    // as text is kept as {"a":1}.
    out.vals = json::serialize(parsed);
    return out;
}

// Answers 200 even when nothing is stored. ID 0 with a null updated then tells the client that the
// set is only a blank.
awaitable<Response> get_instance(Services& s, Request& req) {
    auto type = entities::path_number(req, "entityType");
    if (!type) co_return type.error();
    auto obj_id = entities::path_number(req, "objId");
    if (!obj_id) co_return obj_id.error();
    if (auto bad = check_type(*type)) co_return *bad;
    auto db = open_db(s);
    if (!db) co_return db.error();
    if (auto bad = check_object(**db, *type, *obj_id)) co_return *bad;
    auto found = find_instance(**db, *type, *obj_id);
    if (!found) co_return vault_failure();
    // Nothing stored yet: an empty set the panel can fill and save.
    co_return server::json_response(*found ? **found
                                           : instance(0, *obj_id, *type, "{}", std::nullopt));
}

// Lists the stored sets of one type by object id, with the per-type slot 0 first if it exists. A
// type with nothing stored gives an empty array.
awaitable<Response> get_by_entity(Services& s, Request& req) {
    auto type = entities::path_number(req, "entityType");
    if (!type) co_return type.error();
    if (auto bad = check_type(*type)) co_return *bad;
    auto db = open_db(s);
    if (!db) co_return db.error();
    auto stmt = (*db)->prepare(
        "SELECT Id, ObjId, Vals, Updated FROM prop_instance WHERE EntityType = ?1 ORDER BY ObjId");
    if (!stmt || !stmt->bind({*type})) co_return vault_failure();
    json::array out;
    for (;;) {
        auto more = stmt->step();
        if (!more) co_return vault_failure();
        if (!*more) break;
        out.push_back(instance(stmt->column_int(0), stmt->column_int(1), *type,
                               stmt->column_text(2), stmt->column_text(3)));
    }
    co_return server::json_response(out);
}

// Saves the given values or, with reset, stores an empty set. A reset keeps the row rather than
// deleting it, so the record still has an ID and a fresh update time afterwards.
awaitable<Response> store_instance(Services& s, Request& req, bool reset) {
    // The right is checked before the body is read, so a caller without it learns nothing about
    // the body or the record.
    if (auto refused = entities::refuse_unless(req, entities::Right::Write)) co_return *refused;
    auto body = instance_body(req, !reset);
    if (!body) co_return body.error();
    if (auto bad = check_type(body->type)) co_return *bad;
    auto db = open_db(s);
    if (!db) co_return db.error();
    if (auto bad = check_object(**db, body->type, body->obj_id)) co_return *bad;
    co_return entities::in_transaction(**db, [&] {
        const auto vals = reset ? std::string("{}") : body->vals;
        // The conflict clause relies on a unique key over EntityType and ObjId. It turns a second
        // save into an update of the same row, which keeps its Id.
        if (auto r = (*db)->run(
                "INSERT INTO prop_instance (ObjId, EntityType, Vals, Updated) VALUES (?1, ?2, ?3, "
                "?4) ON CONFLICT (EntityType, ObjId) DO UPDATE SET Vals = excluded.Vals, Updated "
                "= excluded.Updated",
                {body->obj_id, body->type, vals, entities::utc_now_text()});
            !r)
            return vault_failure();
        // Read back because the answer needs the row's Id, which the upsert does not return. A
        // missing row at this point counts as a failure.
        auto saved = find_instance(**db, body->type, body->obj_id);
        if (!saved || !*saved) return vault_failure();
        return server::json_response(**saved);
    });
}

}  // namespace

// Stops at the first route the router refuses and returns that error; routes added before it are
// not removed here. The handlers keep a reference to the services, which must outlive the router's
// use of them.
std::expected<void, std::string> register_props_endpoints(server::Router& router, Services& s) {
    if (auto r = router.add(verb::get, "/api/props/GetInstance", Access::Token,
                            [&s](Request& req) { return get_instance(s, req); });
        !r)
        return r;
    if (auto r = router.add(verb::get, "/api/props/GetByEntity", Access::Token,
                            [&s](Request& req) { return get_by_entity(s, req); });
        !r)
        return r;
    if (auto r = router.add(verb::put, "/api/props/SaveInstance", Access::Token,
                            [&s](Request& req) { return store_instance(s, req, false); });
        !r)
        return r;
    return router.add(verb::put, "/api/props/ResetSettings", Access::Token,
                      [&s](Request& req) { return store_instance(s, req, true); });
}

}  // namespace brevant::engine::props
