#pragma once
// What every float endpoint shares: the engine's parts, the passphrase throttle, and the checks
// made before any write.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "auth/login_throttle.hpp"
#include "contract/services.hpp"
#include "float/addresses.hpp"
#include "float/eth_tx.hpp"
#include "float/float_store.hpp"
#include "float/mirror.hpp"
#include "float/secret.hpp"
#include "server/http.hpp"
#include "server/router.hpp"

namespace brevant::engine::float_wallet {

struct FloatContext {
    Services& s;
    // Guesses at the float passphrase are slowed the way sign-in guesses are, on their own count.
    auth::LoginThrottle throttle;
    KdfLimits limits;
    // One withdrawal at a time, so two cannot both fit under the daily cap.
    std::shared_ptr<std::atomic<bool>> sending = std::make_shared<std::atomic<bool>>(false);
    // Whether a passphrase has loaded the keys for the Signal Mirror since the engine started.
    std::shared_ptr<MirrorSession> mirror = std::make_shared<MirrorSession>();
};

inline constexpr std::size_t kMaxPassphrase = 1024;

// The turn to send a withdrawal or a swap, held until the answer goes, or the 409 while another
// send is under way.
std::expected<std::shared_ptr<void>, server::Response> take_send_turn(FloatContext& ctx);

// The open vault, or the answer to send.
std::expected<vault::Database*, server::Response> float_db(FloatContext& ctx);
// The wallet row, or 404 when there is none (or the vault cannot be read).
std::expected<WalletRow, server::Response> require_wallet(vault::Database& db);
// The body's "Passphrase", required.
std::expected<std::string, server::Response> passphrase_member(const boost::json::object& body);
// The body's "Chain": 1 (BTC), 2 (ETH) or 3 (TRON).
std::expected<Chain, server::Response> chain_member(const boost::json::object& body);
// Opens the seed with the passphrase on the pool, throttled; the seed or the answer to send.
boost::asio::awaitable<std::expected<SecretBytes, server::Response>> unlock_seed(
    FloatContext& ctx, const SealedSeed& sealed, std::string passphrase);

std::string utc_text(std::chrono::system_clock::time_point t);
std::string utc_now();
// A Boolean setting (the stored value, else its default) is "true".
bool setting_is_true(vault::Database& db, std::string_view key);
// The allowlist delay in minutes (the settings' value, else 60).
int allowlist_delay_minutes(vault::Database& db);

// An allowlist entry as the endpoints answer it.
boost::json::object entry_json(const AllowlistRow& r);
// The daily cap in cents; an unreadable setting falls back to the default rather than to no cap.
Wei daily_cap_cents(vault::Database& db);
// What left the float today, withdrawals and swaps together, in cents.
std::expected<Wei, server::Response> cents_out_today(vault::Database& db);
// The history's `count` query: 100 unless given, at most 1000.
std::expected<std::int64_t, server::Response> history_count(const server::Request& req);

server::Response vault_read_failure();
server::Response vault_write_failure();

// One row of a route table whose handlers all work on one shared `State`.
template <typename State>
struct StateRoute {
    server::http::verb method;
    const char* path;
    boost::asio::awaitable<server::Response> (*work)(State&, server::Request&);
};
// Adds every route for signed-in callers; the first one refused ends it.
template <typename State, std::size_t N>
std::expected<void, std::string> add_state_routes(server::Router& router,
                                                  const std::shared_ptr<State>& state,
                                                  const StateRoute<State> (&routes)[N]) {
    for (const auto& r : routes)
        if (auto added = router.add(
                r.method, r.path, server::Access::Token,
                [state, work = r.work](server::Request& req) { return work(*state, req); });
            !added)
            return added;
    return {};
}

}  // namespace brevant::engine::float_wallet
