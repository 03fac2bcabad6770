/*
 * Serves the settings endpoints: the schema, the current values, saving, revealing one value, and
 * the lists of time zones and crypto sources. The settings table holds the stored rows, and the
 * schema says which keys are known, what their defaults are and which values they take. Reading
 * joins the two and masks secrets; saving first checks all changes with check_change and writes
 * only if none was refused. Rows without a schema entry are handled too, under looser rules of
 * their own.
 */
#include "settings/settings_endpoints.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <map>

#include "entities/request_support.hpp"
#include "settings/settings_schema.hpp"
#include "settings/time_zones.hpp"
#include "vault/records.hpp"

namespace brevant::engine::settings {

namespace json = boost::json;
using boost::asio::awaitable;
using entities::open_db;
using server::Access;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::string_view kPlainVaultSecret =
    "This vault is not secured, so the secret is stored unencrypted. A secured vault encrypts it.";

Response vault_failure() {
    return server::problem(status::internal_server_error, "The vault could not be read.",
                           "vault.read_failed");
}

json::value optional_number(const std::optional<double>& v) {
    return v ? json::value(*v) : json::value(nullptr);
}

json::value text_or_null(const std::string& s) {
    return s.empty() ? json::value(nullptr) : json::value(s);
}

// Limits that are not set go out as null instead of being left out, so each entry has the same
// members.
json::array schema_json() {
    json::array out;
    for (const auto& s : settings_schema())
        out.push_back(json::object{
            {"Key", s.key},
            {"Label", s.label},
            {"Area", s.area},
            {"Order", s.order},
            {"Kind", s.kind.empty() ? std::string("Text") : s.kind},
            {"Default", s.default_value},
            {"Required", s.required},
            {"Min", optional_number(s.min)},
            {"Max", optional_number(s.max)},
            {"MaxLength", s.max_length ? json::value(*s.max_length) : json::value(nullptr)},
            {"Pattern", text_or_null(s.pattern)},
            {"PatternHint", text_or_null(s.pattern_hint)},
            {"Description", s.description}});
    return out;
}

struct Row {
    std::string name;
    std::string value;
    std::string description;
};

// step() has three outcomes: an error, false after the last row, and true with a row to read. An
// error part way drops the rows read so far.
std::expected<std::vector<Row>, std::string> all_rows(vault::Database& db) {
    auto stmt = db.prepare(
        "SELECT Propertyname, Value, Description FROM settings ORDER BY "
        "Propertyname COLLATE NOCASE");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<Row> out;
    for (;;) {
        auto more = stmt->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        out.push_back({stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)});
    }
    return out;
}

// An empty secret stays empty, so the reader can tell one that is not set from one that is hidden.
std::string masked(std::string_view key, const std::string& value) {
    return is_secret_key(key) && !value.empty() ? std::string(kSecretMask) : value;
}

// Gives two views of the same table. Values has one item for each schema entry, with the default
// where no row exists; Advanced lists every stored row, including those behind schema entries.
awaitable<Response> snapshot(Services& s) {
    auto db = open_db(s);
    if (!db) co_return db.error();
    auto rows = all_rows(**db);
    if (!rows) co_return vault_failure();
    // Keyed by the schema's spelling and not the row's, so the lookup below works however the row
    // is spelled. The pointers refer into rows, which must stay unchanged while they are used; if
    // two rows belong to one entry, the later one counts.
    std::map<std::string, const Row*> by_key;
    for (const auto& r : *rows)
        if (const auto* entry = find_entry(r.name)) by_key[entry->key] = &r;
    json::array values;
    for (const auto& entry : settings_schema()) {
        const auto it = by_key.find(entry.key);
        const bool is_default = it == by_key.end();
        const std::string value = is_default ? entry.default_value : it->second->value;
        json::value hint = nullptr;
        // Shows which zone a value leads to; one that does not resolve shows the system's zone.
        // For other kinds the hint stays null.
        if (entry.kind == "TimeZone") hint = resolve_zone(value).value_or(system_zone());
        values.push_back(json::object{{"Key", entry.key},
                                      {"Value", masked(entry.key, value)},
                                      {"IsDefault", is_default},
                                      {"ResolvedHint", hint}});
    }
    json::array advanced;
    for (const auto& r : *rows)
        advanced.push_back(json::object{{"Propertyname", r.name},
                                        {"Value", masked(r.name, r.value)},
                                        {"Description", r.description}});
    co_return server::json_response(
        json::object{{"Values", std::move(values)},
                     {"Advanced", std::move(advanced)},
                     {"SecretsEncrypted", s.vaults.current()->secured}});
}

// A change checked against its key; the value to store, or the sentence that refuses it.
struct Checked {
    std::string key;
    std::optional<std::string> store;  // nullopt: unchanged (a mask sent back)
    std::vector<std::string> warnings;
};

// Checks one change without writing anything; the database is only asked whether a raw row exists.
// For a known key the result carries the schema's spelling, so the row is saved under that name. A
// null value counts as empty text.
std::expected<Checked, std::string> check_change(vault::Database& db, bool secured,
                                                 const std::string& key, const json::value& v) {
    if (!v.is_string() && !v.is_null()) return std::unexpected("Invalid value.");
    std::string value = v.is_string() ? std::string(v.as_string()) : std::string();
    const auto* entry = find_entry(key);
    if (!entry) {
        // A raw row: an existing one may change; a new one needs a free, valid name.
        auto stored = vault::find_setting(db, key);
        // Two layers again: an error means the read failed, while an empty optional means there is
        // no such row yet.
        if (!stored) return std::unexpected("The vault could not be read.");
        // The name rules apply to new rows only, so an existing row can still be changed even if
        // its name would not pass today.
        if (!*stored) {
            if (!valid_row_name(key))
                return std::unexpected(
                    "Use letters, digits, '_', '.' and '-' only (up to 100 characters).");
            if (is_reserved_row_name(key))
                return std::unexpected(fmt::format("The name {} is kept for the engine.", key));
        }
        if (value.size() > kMaxValueLength)
            return std::unexpected("A value may be at most 4000 characters long.");
        return Checked{key, value, {}};
    }
    // snapshot sends the mask in place of a secret. Getting it back means the user left the field
    // alone, and storing it would overwrite the real secret with the mask.
    if (entry->kind == "Secret" && value == kSecretMask)
        return Checked{entry->key, std::nullopt, {}};
    // Stores the resolved name instead of what was typed. A value that does not resolve goes on
    // unchanged to validate_value.
    if (entry->kind == "TimeZone")
        if (auto zone = resolve_zone(value)) value = *zone;
    // Brings a comma-separated list into one form: spaces around the parts and empty parts go
    // away, so "a, ,b" is stored as "a,b".
    if (entry->kind == "CryptoSources" || entry->kind == "MetaSymbolList") {
        std::string joined;
        std::string_view rest = value;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            auto part = std::string(rest.substr(0, comma));
            part.erase(0, part.find_first_not_of(' '));
            part.erase(part.find_last_not_of(' ') + 1);
            // A known source gets its listed spelling whatever case was typed. An unknown one is
            // kept, so that validate_value sees it instead of it silently vanishing.
            if (entry->kind == "CryptoSources")
                for (const auto& known : crypto_sources())
                    if (std::equal(
                            known.begin(), known.end(), part.begin(), part.end(),
                            [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                        part = known;
            if (!part.empty()) joined += (joined.empty() ? "" : ",") + part;
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
        value = joined;
    }
    // Runs after the rewriting above, so the text that is checked is exactly the text that is
    // stored.
    if (auto refused = validate_value(*entry, value, &is_host_zone))
        return std::unexpected(*refused);
    Checked out{entry->key, value, {}};
    // Only a warning: the secret is saved all the same, and the sentence goes back with the
    // answer. Clearing a secret gives none.
    if (entry->kind == "Secret" && !value.empty() && !secured)
        out.warnings.emplace_back(kPlainVaultSecret);
    return out;
}

// Built by hand because problem() has no place for the errors member. Each key maps to a list with
// one sentence, so the UI can show it beside its field.
Response rejected(const std::map<std::string, std::string>& errors) {
    json::object map;
    for (const auto& [key, message] : errors) map[key] = json::array{json::value(message)};
    json::object body{{"title", "Bad Request"},
                      {"status", 400},
                      {"detail", "Some values were rejected; nothing was saved."},
                      {"errors", std::move(map)}};
    auto r = server::json_response(body, status::bad_request);
    r.content_type = "application/problem+json; charset=utf-8";
    return r;
}

// Works in two passes: the first checks every change and collects the refusals, the second writes.
// One refused value therefore means that nothing is saved, and the user sees all the refusals at
// once.
awaitable<Response> save(Services& s, Request& req) {
    if (auto refused = entities::refuse_unless(req, entities::Right::Admin)) co_return *refused;
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    const auto* changes = body->if_contains("Changes");
    if (!changes || !changes->is_array())
        co_return server::problem(status::bad_request, "Changes must be a list of Key and Value.");
    auto db = open_db(s);
    if (!db) co_return db.error();
    const bool secured = s.vaults.current()->secured;
    std::vector<Checked> accepted;
    std::map<std::string, std::string> errors;
    for (const auto& item : changes->as_array()) {
        const auto* obj = item.if_object();
        const auto* key = obj ? obj->if_contains("Key") : nullptr;
        // A malformed item ends the request at once, since without a key there is nothing to file
        // an error under.
        if (!key || !key->is_string() || key->as_string().empty())
            co_return server::problem(status::bad_request, "Every change needs a Key.");
        const std::string name(key->as_string());
        const auto* value = obj->if_contains("Value");
        // A missing Value is treated like null, so it sets the value to empty text or is refused
        // by the entry's rules.
        auto checked = check_change(**db, secured, name, value ? *value : json::value(nullptr));
        if (!checked)
            errors[name] = checked.error();
        else
            accepted.push_back(std::move(*checked));
    }
    if (!errors.empty()) co_return rejected(errors);
    // All writes share one transaction on the connection opened above, and its callback returns
    // the answer to send.
    co_return entities::in_transaction(**db, [&] {
        json::object warnings;
        int saved = 0;
        for (const auto& c : accepted) {
            // An unchanged secret is neither written nor counted: three changes of which one is a
            // mask give Saved 2.
            if (!c.store) continue;
            const auto* entry = find_entry(c.key);
            // The description is set only when the row is new; on a conflict just Value changes,
            // so an existing description survives. A raw row has no schema entry and starts with
            // an empty one.
            if (auto r = (*db)->run(
                    "INSERT INTO settings (Propertyname, Value, Description) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT (Propertyname) DO UPDATE SET Value = excluded.Value",
                    {c.key, *c.store, entry ? entry->description : std::string()});
                !r)
                return server::problem(status::internal_server_error,
                                       "The vault could not be written.", "vault.write_failed");
            ++saved;
            if (!c.warnings.empty()) {
                json::array list;
                for (const auto& w : c.warnings) list.emplace_back(w);
                warnings[c.key] = std::move(list);
            }
        }
        return server::json_response(
            json::object{{"Saved", saved}, {"Warnings", std::move(warnings)}});
    });
}

// The one place here that sends a stored secret unmasked, so it asks for the same right as saving.
// It reads stored rows only: a key that find_setting does not find gives a 404, even if the schema
// has a default for it.
awaitable<Response> reveal(Services& s, Request& req) {
    if (auto refused = entities::refuse_unless(req, entities::Right::Admin)) co_return *refused;
    // at() throws if the name is missing, so it must match the {key} segment in the registered
    // route.
    const auto& key = req.params.at("key");
    auto db = open_db(s);
    if (!db) co_return db.error();
    auto stored = vault::find_setting(**db, key);
    if (!stored) co_return vault_failure();
    if (!*stored)
        co_return server::problem(status::not_found,
                                  fmt::format("There is no setting named {}.", key));
    co_return server::json_response(json::object{{"Key", key}, {"Value", **stored}});
}

// UTC is put first by hand and its two names are skipped in the loop, so it appears once. Only the
// display text loses its underscores: "America/New_York" is shown as "America/New York", while Id
// keeps the real name.
json::array zones_json() {
    json::array out;
    out.push_back(json::object{{"Id", "UTC"}, {"DisplayName", "UTC"}});
    for (const auto& z : host_zones().zones) {
        if (z == "UTC" || z == "Etc/UTC") continue;
        std::string display = z;
        std::replace(display.begin(), display.end(), '_', ' ');
        out.push_back(json::object{{"Id", z}, {"DisplayName", display}});
    }
    return out;
}

}  // namespace

// Stops at the first route that is refused and returns its message; routes added before it stay
// registered. The handlers keep a reference to s, so it must outlive the router.
std::expected<void, std::string> register_settings_endpoints(server::Router& router, Services& s) {
    if (auto r = router.add(verb::get, "/api/settings/schema", Access::Token,
                            [](Request&) -> awaitable<Response> {
                                co_return server::json_response(schema_json());
                            });
        !r)
        return r;
    // Needs a valid token but no further right, since the answer masks secrets; save and reveal
    // check for Admin themselves.
    if (auto r = router.add(verb::get, "/api/settings", Access::Token,
                            [&s](Request&) { return snapshot(s); });
        !r)
        return r;
    // The lambda only forwards, so the coroutine holds its own references to s and req and does
    // not depend on the lambda object.
    if (auto r = router.add(verb::put, "/api/settings", Access::Token,
                            [&s](Request& req) { return save(s, req); });
        !r)
        return r;
    if (auto r = router.add(verb::get, "/api/settings/reveal/{key}", Access::Token,
                            [&s](Request& req) { return reveal(s, req); });
        !r)
        return r;
    if (auto r = router.add(
            verb::get, "/api/settings/timezones", Access::Token,
            [](Request&) -> awaitable<Response> { co_return server::json_response(zones_json()); });
        !r)
        return r;
    return router.add(verb::get, "/api/settings/cryptosources", Access::Token,
                      [](Request&) -> awaitable<Response> {
                          json::array names;
                          for (const auto& n : crypto_sources()) names.emplace_back(n);
                          co_return server::json_response(names);
                      });
}

}  // namespace brevant::engine::settings
