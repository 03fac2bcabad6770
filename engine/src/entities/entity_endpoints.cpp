/*
 * Lists, adds, changes and deletes records of the known types through one set of routes, with the
 * type number in the path choosing the table. Each handler resolves the table first, checks the
 * caller's rights, and passes the work to the entity store. Settings and people get extra steps on
 * the way: setting names and values are checked, passwords are hashed before the write, and people
 * without the administrator right are held to their own record. Inserts, updates and deletes run
 * in a transaction that also builds the answer.
 */
#include "entities/entity_endpoints.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>

#include "auth/password.hpp"
#include "contract/off_thread.hpp"
#include "entities/entity_store.hpp"
#include "entities/request_support.hpp"
#include "log/log.hpp"
#include "settings/settings_schema.hpp"
#include "settings/time_zones.hpp"

namespace brevant::engine::entities {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Access;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// Turns a path part into its table, or into the response the handler should send back. The name is
// a parameter because the child list resolves two types from one path.
std::expected<const EntityTable*, Response> entity_of(const Request& req, std::string_view name) {
    auto type = path_number(req, name);
    if (!type) return std::unexpected(type.error());
    const auto* table = find_entity(static_cast<int>(*type));
    if (!table)
        return std::unexpected(server::problem(status::bad_request,
                                               fmt::format("There is no record type {}.", *type)));
    return table;
}

// Settings rows added by hand may not take the names the engine keeps for itself.
std::optional<Response> check_settings_row(const EntityTable& table, const json::object& body,
                                           std::optional<std::string> current_name) {
    if (table.type != kSettings) return std::nullopt;
    // Names are checked in a first pass and values in a second, so a bad name is reported before a
    // bad value wherever they stand in the body. Keys go through find_field and are compared by
    // wire name. Values that are not strings are passed over here.
    for (const auto& [key, value] : body) {
        if (!find_field(table, key) || find_field(table, key)->wire != "Propertyname" ||
            !value.is_string())
            continue;
        const std::string name(value.as_string());
        // A row that keeps its name is not checked again, so a screen can send back a whole row
        // with a reserved name to change its value. An insert has no current name, so there the
        // name check applies in full.
        if (current_name && *current_name == name) continue;
        if (!settings::valid_row_name(name))
            return server::problem(
                status::bad_request,
                "Use letters, digits, '_', '.' and '-' only (up to 100 characters).");
        if (settings::is_reserved_row_name(name))
            return server::problem(status::bad_request,
                                   fmt::format("The name {} is kept for the engine.", name));
    }
    for (const auto& [key, value] : body) {
        if (!find_field(table, key) || find_field(table, key)->wire != "Value" ||
            !value.is_string())
            continue;
        if (value.as_string().size() > settings::kMaxValueLength)
            return server::problem(status::bad_request,
                                   "A value may be at most 4000 characters long.");
        // A row the engine reads keeps to its schema, whichever screen changes it.
        const auto* entry = current_name ? settings::find_entry(*current_name) : nullptr;
        // The schema is found by the stored name of the row, so it applies to updates only. The
        // mask text is exempt, since it need not fit the schema of the entry.
        if (entry && value.as_string() != kMask)
            if (auto refused =
                    settings::validate_value(*entry, value.as_string(), &settings::is_host_zone))
                return server::problem(status::bad_request, *refused);
    }
    return std::nullopt;
}

// A new sign-in password in the body is replaced by its hash before anything is stored.
awaitable<std::expected<json::object, Response>> hash_credentials(Services& s,
                                                                  const EntityTable& table,
                                                                  json::object body) {
    if (table.type != kPerson) co_return body;
    // Values are replaced in place, so the body that comes out has the same keys as the one that
    // went in.
    for (auto& [key, value] : body) {
        const auto* f = find_field(table, key);
        if (!f || f->kind != FieldKind::Credential || !value.is_string()) continue;
        const std::string clear(value.as_string());
        // An empty or masked value stays as it came. Hashing it would turn that text into the
        // person's new password.
        if (clear.empty() || clear == kMask) continue;
        // The job holds its own copy of the text because it runs on a pool thread. Hashing is slow
        // by design, and awaiting it there leaves the server's thread free for other requests.
        auto job = [clear] { return auth::hash_password(clear); };
        auto hashed = co_await off_thread(s.pool, std::move(job));
        if (!hashed)
            co_return std::unexpected(server::problem(status::internal_server_error,
                                                      "The password could not be stored."));
        value = *hashed;
    }
    co_return body;
}

// Gives nothing for a failed query, a missing row or a name that is not text. The settings check
// then treats the row as having no known name: a name in the body is checked in full, and no
// schema is applied.
std::optional<std::string> stored_setting_name(vault::Database& db, std::int64_t id) {
    auto v = db.scalar("SELECT Propertyname FROM settings WHERE Id = ?1", {id});
    if (!v || !*v) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&**v)) return *s;
    return std::nullopt;
}

// Compares without regard to letter case. The length test comes first because std::equal is given
// no end for the second text. The casts are needed because std::tolower is undefined for negative
// char values.
bool same_mail(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The right a change of `table` needs: people and settings are the administrators'.
std::optional<Response> refuse_change(const Request& req, const EntityTable& table) {
    // An empty result means the change may go ahead. The write right is asked for first, for any
    // table; people and settings then need the administrator right on top.
    if (auto refused = refuse_unless(req, Right::Write)) return refused;
    if (table.type == kPerson || table.type == kSettings) return refuse_unless(req, Right::Admin);
    return std::nullopt;
}

// Among people, others than administrators see only themselves.
void keep_own_person(const Request& req, json::array& rows) {
    // Works on the list after it has been read and keeps the order of the rows. Without claims
    // nothing matches and the list comes out empty.
    json::array own;
    for (auto& row : rows) {
        const auto* mail = row.as_object().if_contains("Mail");
        if (mail && mail->is_string() && req.claims &&
            same_mail(mail->as_string(), req.claims->subject))
            own.push_back(std::move(row));
    }
    rows = std::move(own);
}

// Someone who is not an administrator may change only their own password.
std::optional<Response> check_own_person_update(vault::Database& db, const Request& req,
                                                std::int64_t id, const json::object& body) {
    const auto& table = *find_entity(kPerson);
    auto row = read_record(db, table, id);
    if (!row) return store_problem(row.error());
    const auto* mail = row->if_contains("Mail");
    // For someone else's record, or one without a usable mail, the answer is the refusal for the
    // administrator right, which the update route has already found missing.
    if (!req.claims || !mail || !mail->is_string() ||
        !same_mail(mail->as_string(), req.claims->subject))
        return refuse_unless(req, Right::Admin);
    // The screen may send the whole record back, so a field is refused only when its value differs
    // from the stored one. Sending the same mail with a new password passes; sending another role
    // gives 403. Unknown and read-only keys are skipped here, as are credentials, which are what
    // the person may change.
    for (const auto& [key, value] : body) {
        const auto* f = find_field(table, key);
        if (!f || f->read_only || f->kind == FieldKind::Credential) continue;
        const auto* stored = row->if_contains(f->wire);
        if (!stored || *stored != value)
            return server::problem(
                status::forbidden,
                "Only an administrator can change the mail, role and switches of a person.");
    }
    return std::nullopt;
}

}  // namespace

// Registration stops at the first route that cannot be added and returns its error. The handlers
// hold a reference to the services, which must therefore outlive the router.
std::expected<void, std::string> register_entity_endpoints(server::Router& router, Services& s) {
    if (auto r = router.add(verb::get, "/api/wallets/GetObjects/{type}", Access::Token,
                            [&s](Request& req) -> awaitable<Response> {
                                auto table = entity_of(req, "type");
                                if (!table) co_return table.error();
                                auto db = open_db(s);
                                if (!db) co_return db.error();
                                auto rows = list_records(**db, **table, std::nullopt,
                                                         query_flag(req, "showRetired"));
                                if (!rows) co_return store_problem(rows.error());
                                // The filter runs on the finished list, so a person without the
                                // administrator right gets an array with their own row instead of
                                // a refusal.
                                if ((*table)->type == kPerson && !has_right(req, Right::Admin))
                                    keep_own_person(req, *rows);
                                co_return server::json_response(*rows);
                            });
        !r)
        return r;
    if (auto r = router.add(
            verb::get, "/api/wallets/GetChildObjects/{parentType}/{childType}/{parentId}",
            Access::Token,
            [&s](Request& req) -> awaitable<Response> {
                auto parent = entity_of(req, "parentType");
                if (!parent) co_return parent.error();
                auto child = entity_of(req, "childType");
                if (!child) co_return child.error();
                auto parent_id = path_number(req, "parentId");
                if (!parent_id) co_return parent_id.error();
                // Points into the child table's own list of parents and stays null when the two
                // types are not related. The loop does not stop at a match, so with several links
                // to one parent type the last is used.
                const ParentLink* link = nullptr;
                for (const auto& p : (*child)->parents)
                    if (p.parent_type == (*parent)->type) link = &p;
                if (!link)
                    co_return server::problem(
                        status::bad_request,
                        fmt::format("Records of type {} do not belong to records of type {}.",
                                    (*child)->type, (*parent)->type));
                auto db = open_db(s);
                if (!db) co_return db.error();
                // Checked so that a missing parent gives 404, while an existing one without
                // children gives an empty list.
                auto exists = record_exists(**db, **parent, *parent_id);
                if (!exists) co_return store_problem(exists.error());
                if (!*exists)
                    co_return server::problem(
                        status::not_found,
                        fmt::format("There is no {} with id {}.", (*parent)->label, *parent_id));
                auto rows = list_records(**db, **child, ChildFilter{link, *parent_id},
                                         query_flag(req, "showRetired"));
                if (!rows) co_return store_problem(rows.error());
                co_return server::json_response(*rows);
            });
        !r)
        return r;
    if (auto r = router.add(
            verb::post, "/api/wallets/InsertObject/{type}", Access::Token,
            [&s](Request& req) -> awaitable<Response> {
                auto table = entity_of(req, "type");
                if (!table) co_return table.error();
                // Rights come before the body is parsed, so a caller who may not write learns
                // nothing about mistakes in it.
                if (auto refused = refuse_change(req, **table)) co_return *refused;
                auto body = server::parse_object_body(req);
                if (!body) co_return body.error();
                if (auto refused = check_settings_row(**table, *body, std::nullopt))
                    co_return *refused;
                // Done before the database is opened, so no handle is held while the handler waits
                // for the hash.
                auto prepared = co_await hash_credentials(s, **table, std::move(*body));
                if (!prepared) co_return prepared.error();
                auto db = open_db(s);
                if (!db) co_return db.error();
                // The answer is the bare id of the new record as a JSON number, not the record
                // itself.
                co_return in_transaction(**db, [&] {
                    auto id = insert_record(**db, **table, *prepared, now_for(**db, **table));
                    if (!id) return store_problem(id.error());
                    return server::json_response(json::value(*id));
                });
            });
        !r)
        return r;
    if (auto r = router.add(
            verb::put, "/api/wallets/UpdateObject/{type}/{id}", Access::Token,
            [&s](Request& req) -> awaitable<Response> {
                auto table = entity_of(req, "type");
                if (!table) co_return table.error();
                auto id = path_number(req, "id");
                if (!id) co_return id.error();
                auto body = server::parse_object_body(req);
                if (!body) co_return body.error();
                auto db = open_db(s);
                if (!db) co_return db.error();
                // People without the administrator right take their own path here, because
                // refuse_change would turn down any change to a person, even a new password for
                // themselves. Every other combination goes through refuse_change.
                if ((*table)->type == kPerson && !has_right(req, Right::Admin)) {
                    if (auto refused = check_own_person_update(**db, req, *id, *body))
                        co_return *refused;
                } else if (auto refused = refuse_change(req, **table)) {
                    co_return *refused;
                }
                // The stored name is looked up for settings only. It lets an unchanged reserved
                // name pass and selects the schema for the new value.
                if (auto refused = check_settings_row(**table, *body,
                                                      (*table)->type == kSettings
                                                          ? stored_setting_name(**db, *id)
                                                          : std::nullopt))
                    co_return *refused;
                auto prepared = co_await hash_credentials(s, **table, std::move(*body));
                if (!prepared) co_return prepared.error();
                // The vault may have been switched while the password was hashed.
                db = open_db(s);
                if (!db) co_return db.error();
                // The lambda takes db by reference and so works on the handle opened after the
                // hashing, not on the one used for the checks.
                co_return in_transaction(**db, [&] {
                    if (auto r =
                            update_record(**db, **table, *id, *prepared, now_for(**db, **table));
                        !r)
                        return store_problem(r.error());
                    // The record is read again so that the answer shows what the store now holds
                    // and not what the caller sent.
                    auto row = read_record(**db, **table, *id);
                    if (!row) return store_problem(row.error());
                    return server::json_response(*row);
                });
            });
        !r)
        return r;
    return router.add(
        verb::delete_, "/api/wallets/DeleteObject/{type}/{id}", Access::Token,
        [&s](Request& req) -> awaitable<Response> {
            auto table = entity_of(req, "type");
            if (!table) co_return table.error();
            auto id = path_number(req, "id");
            if (!id) co_return id.error();
            if (auto refused = refuse_change(req, **table)) co_return *refused;
            auto db = open_db(s);
            if (!db) co_return db.error();
            // Keeps signed-in people from removing their own record, administrators included. The
            // stored mail is compared with the subject of the token, ignoring letter case. When no
            // mail is found the check is passed over, and delete_record decides the answer.
            if ((*table)->type == kPerson && req.claims) {
                auto mail = db.value()->scalar("SELECT Mail FROM person WHERE Id = ?1", {*id});
                if (mail && *mail && std::holds_alternative<std::string>(**mail) &&
                    same_mail(std::get<std::string>(**mail), req.claims->subject))
                    co_return server::problem(status::conflict,
                                              "You cannot delete the person you are signed in as.");
            }
            co_return in_transaction(**db, [&] {
                if (auto r = delete_record(**db, **table, *id); !r) return store_problem(r.error());
                return server::json_response(json::value(*id));
            });
        });
}

}  // namespace brevant::engine::entities
