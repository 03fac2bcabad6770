/*
 * Gives handlers the steps they share as values: a database, a number or a time to go on with, or
 * a finished error response to return at once. Routes registered through add_vault_routes get
 * token access and run inside vault_handler, which opens the database, checks the role on writing
 * routes and wraps their work in a transaction. Store errors and missing rights are turned into
 * HTTP statuses here, so the endpoints answer them alike.
 */
#include "entities/request_support.hpp"

#include <fmt/chrono.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>

#include "jobs/zone_clock.hpp"

namespace brevant::engine::entities {

using server::http::status;

// The pointer leads into the vault that is open now and is not owned by the caller, so use it
// within the request and do not keep it.
std::expected<vault::Database*, server::Response> open_db(Services& s) {
    auto* open = s.vaults.current();
    if (!open)
        return std::unexpected(
            server::problem(status::conflict, "No vault is open.", "vault.none_open"));
    return &open->db;
}

std::string utc_now_text() {
    // Cutting the clock to whole seconds matters, because %S would otherwise print a fraction and
    // break the fixed width of the text.
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                       std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

std::string wall_now_text(vault::Database& db) {
    const auto t = jobs::ZoneClock::for_vault(db).to_civil(std::time(nullptr));
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
}

std::string now_for(vault::Database& db, const EntityTable& table) {
    return table.type == kAccount || table.type == kAccountState ? wall_now_text(db)
                                                                 : utc_now_text();
}

server::Response store_problem(const StoreError& e) {
    switch (e.kind) {
        case StoreError::Kind::BadRequest:
            return server::problem(status::bad_request, e.message);
        case StoreError::Kind::NotFound:
            return server::problem(status::not_found, e.message);
        case StoreError::Kind::Conflict:
            return server::problem(status::conflict, e.message);
        // Internal leaves the switch for the 500 answer below, which also catches a kind without a
        // case of its own.
        case StoreError::Kind::Internal:
            break;
    }
    return server::problem(status::internal_server_error, e.message);
}

std::expected<std::int64_t, server::Response> path_number(const server::Request& req,
                                                          std::string_view name) {
    std::string text;
    // A path parameter wins over a query value of the same name. When neither exists the text
    // stays empty and is refused below.
    if (auto it = req.params.find(std::string(name)); it != req.params.end())
        text = it->second;
    else if (auto q = req.query.find(std::string(name)); q != req.query.end())
        text = q->second;
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "12abc" yields 12 and only the
    // comparison with the end refuses it. A number too large for 64 bits is refused through ec.
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::unexpected(
            server::problem(status::bad_request, fmt::format("{} must be a whole number.", name)));
    return value;
}

bool has_right(const server::Request& req, Right right) {
    if (!req.claims) return false;
    std::string role = req.claims->role;
    // Roles are compared in upper case, so "Owner" and "OWNER" mean the same.
    for (auto& c : role) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (right == Right::Admin) return role == "ADMIN" || role == "OWNER";
    return role != "GUEST";
}

std::optional<server::Response> refuse_unless(const server::Request& req, Right right) {
    if (has_right(req, right)) return std::nullopt;
    return server::problem(status::forbidden,
                           right == Right::Admin
                               ? "Only an administrator can change settings and people."
                               : "A guest can only look; ask an administrator for user access.");
}

bool query_flag(const server::Request& req, std::string_view name) {
    auto it = req.query.find(std::string(name));
    if (it == req.query.end()) return false;
    std::string v = it->second;
    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "true" || v == "1";
}

std::expected<void, std::string> add_vault_routes(server::Router& router, Services& s,
                                                  std::span<const VaultRoute> routes) {
    // The handlers keep a reference to s, so it must outlive the router. Routes added before a
    // refusal are not taken back here.
    for (const auto& r : routes)
        if (auto added = router.add(r.method, r.path, server::Access::Token,
                                    vault_handler(s, r.writes, r.work));
            !added)
            return added;
    return {};
}

}  // namespace brevant::engine::entities
