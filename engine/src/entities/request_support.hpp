#pragma once
// Small pieces every reference-data endpoint uses: the open vault, the time of a write, and the
// answers for store failures and path numbers.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/services.hpp"
#include "entities/entity_store.hpp"
#include "server/http.hpp"
#include "server/router.hpp"

namespace brevant::engine::entities {

// The open vault's database, or the answer to send when none is open.
std::expected<vault::Database*, server::Response> open_db(Services& s);
// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_now_text();
// The current wall-clock time of the vault's time zone in the same form, the way the screens
// write the dates of balances (the "Z" there is only a letter), so both sort together.
std::string wall_now_text(vault::Database& db);
// The time written for fields of `table` that default to the time of the write.
std::string now_for(vault::Database& db, const EntityTable& table);
server::Response store_problem(const StoreError& e);
// A whole number from a path segment or query value; the 400 answer otherwise.
std::expected<std::int64_t, server::Response> path_number(const server::Request& req,
                                                          std::string_view name);
// "true" or "1" (any case) in the query; anything else is false.
bool query_flag(const server::Request& req, std::string_view name);

// What the signed-in person's role allows: guests only look, administrators also manage
// settings and people.
enum class Right { Write, Admin };
bool has_right(const server::Request& req, Right right);
// The 403 answer when the role lacks `right`.
std::optional<server::Response> refuse_unless(const server::Request& req, Right right);

// Runs `work` in one transaction: committed only when it succeeds.
template <typename F>
server::Response in_transaction(vault::Database& db, F&& work) {
    auto tx = vault::Transaction::begin(db);
    if (!tx)
        return server::problem(server::http::status::internal_server_error,
                               "The vault could not be written.", "vault.write_failed");
    server::Response answer = work();
    if (static_cast<int>(answer.status) < 300) {
        if (auto c = tx->commit(); !c)
            return server::problem(server::http::status::internal_server_error,
                                   "The vault could not be written.", "vault.write_failed");
    }
    return answer;
}

// A route's handler: the open vault, the right to write when `writes`, then `work` (called with
// the database and the request), in one transaction when it writes.
template <typename Work>
server::Handler vault_handler(Services& s, bool writes, Work work) {
    return [&s, writes, work](server::Request& req) -> boost::asio::awaitable<server::Response> {
        auto db = open_db(s);
        if (!db) co_return db.error();
        if (writes) {
            if (auto refused = refuse_unless(req, Right::Write)) co_return *refused;
            co_return in_transaction(**db, [&] { return work(**db, req); });
        }
        co_return work(**db, req);
    };
}

// One row of an area's table of vault routes, each registered through vault_handler.
struct VaultRoute {
    server::http::verb method;
    const char* path;
    bool writes;
    server::Response (*work)(vault::Database&, server::Request&);
};
// Adds every route of `routes` for signed-in callers; the first one refused ends it.
std::expected<void, std::string> add_vault_routes(server::Router& router, Services& s,
                                                  std::span<const VaultRoute> routes);

}  // namespace brevant::engine::entities
