/*
 * Supplies the checks that float endpoints run before they act, each giving either a value or the
 * finished error answer to send. Request members are validated first, the wallet row is loaded,
 * and the seed is opened off the calling thread behind a throttle. Sends share one flag in the
 * context, and the day's total is worked out from stored withdrawals and swaps, so a caller must
 * hold the send turn from reading that total until its own send is recorded.
 */
#include "float/float_context.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "auth/throttle_reply.hpp"
#include "contract/off_thread.hpp"
#include "entities/request_support.hpp"
#include "float/send_amounts.hpp"
#include "float/swap_store.hpp"
#include "settings/settings_store.hpp"
#include "vault/records.hpp"

namespace brevant::engine::float_wallet {

using server::Response;
using server::http::status;

namespace {
// All tries go under this one name, so guesses from different callers add up in the same count.
constexpr std::string_view kThrottleName = "float-passphrase";
constexpr std::string_view kDelayKey = "FloatWallet.WithdrawalDelayMinutes";
constexpr int kDefaultDelayMinutes = 60;
// Seven days; a longer stored delay is treated as unreadable and gives the default.
constexpr int kMaxDelayMinutes = 10080;
constexpr std::string_view kDailyCapKey = "FloatWallet.DailyCapUsd";
constexpr std::string_view kDefaultDailyCap = "1000";
constexpr std::int64_t kMaxHistory = 1000;
}  // namespace

Response vault_read_failure() {
    return server::problem(status::internal_server_error, "The vault could not be read.",
                           "vault.read_failed");
}
Response vault_write_failure() {
    return server::problem(status::internal_server_error, "The vault could not be written.",
                           "vault.write_failed");
}

boost::json::object entry_json(const AllowlistRow& r) {
    boost::json::object o{{"Id", r.id},           {"Chain", r.chain},
                          {"Address", r.address}, {"Label", r.label},
                          {"Source", r.source},   {"ActiveFrom", r.active_from},
                          {"AddedAt", r.added_at}};
    // Entries without an exchange still carry both members, as null, so the answer has the same
    // shape for every row.
    o["ExchangeAccount"] = r.exchange_account ? boost::json::value(*r.exchange_account) : nullptr;
    o["ExchangeNetwork"] = r.exchange_network ? boost::json::value(*r.exchange_network) : nullptr;
    return o;
}

std::expected<vault::Database*, Response> float_db(FloatContext& ctx) {
    return entities::open_db(ctx.s);
}

std::expected<WalletRow, Response> require_wallet(vault::Database& db) {
    auto row = load_wallet(db);
    if (!row) return std::unexpected(vault_read_failure());
    // The outer result tells whether the read worked, the inner one whether there is a row: a
    // failed read is a 500, an empty vault a 404.
    if (!*row)
        return std::unexpected(server::problem(
            status::not_found, "There is no float wallet in this vault yet.", "float.missing"));
    return std::move(**row);
}

// The exchange tests and claims the flag in one step, so two requests cannot both find it free.
// The caller must keep the returned pointer for as long as it needs the turn; dropping it frees
// the turn at once.
std::expected<std::shared_ptr<void>, Response> take_send_turn(FloatContext& ctx) {
    if (ctx.sending->exchange(true))
        return std::unexpected(server::problem(
            status::conflict, "Another withdrawal is being sent. Try again in a moment.",
            "float.send_busy"));
    // No object, only the release when the last copy goes.
    return std::shared_ptr<void>(nullptr, [sending = ctx.sending](void*) { *sending = false; });
}

std::expected<std::string, Response> passphrase_member(const boost::json::object& body) {
    const auto* v = body.if_contains("Passphrase");
    if (!v || !v->is_string() || v->as_string().empty())
        return std::unexpected(server::problem(status::bad_request, "Enter the float passphrase.",
                                               "float.passphrase_needed"));
    // The limit counts bytes, not characters.
    if (v->as_string().size() > kMaxPassphrase)
        return std::unexpected(server::problem(status::bad_request, "The passphrase is too long.",
                                               "float.passphrase_long"));
    return std::string(v->as_string());
}

std::expected<Chain, Response> chain_member(const boost::json::object& body) {
    const auto* v = body.if_contains("Chain");
    std::optional<Chain> chain;
    // Only a JSON integer is taken; "1" as text or 1.0 gets the same 400 as an unknown number.
    if (v && v->is_int64()) chain = chain_from_number(v->as_int64());
    if (!chain)
        return std::unexpected(server::problem(
            status::bad_request, "Chain must be 1 (BTC), 2 (ETH) or 3 (TRON).", "float.bad_chain"));
    return *chain;
}

// The throttle is asked first, so a refused try never reaches the work of opening the seed. The
// passphrase is taken by value because this function wipes it.
boost::asio::awaitable<std::expected<SecretBytes, Response>> unlock_seed(FloatContext& ctx,
                                                                         const SealedSeed& sealed,
                                                                         std::string passphrase) {
    if (const auto wait = ctx.throttle.reserve(kThrottleName, auth::LoginThrottle::Clock::now())) {
        wipe_text(passphrase);
        co_return std::unexpected(auth::throttled_reply(*wait));
    }
    // The job owns copies of the sealed seed and the passphrase, so it needs nothing from the
    // caller's references while on the pool; it is mutable so that it can wipe its passphrase once
    // the seed has been tried.
    auto job = [sealed, pass = std::move(passphrase)]() mutable {
        auto out = open_seed(sealed, pass);
        wipe_text(pass);
        return out;
    };
    auto opened = co_await off_thread(ctx.s.pool, std::move(job));
    if (!opened) {
        // Damage is told apart so that the owner is not sent looking for another passphrase; every
        // other failure is answered as a wrong one.
        if (opened.error() == OpenError::Damaged)
            co_return std::unexpected(server::problem(
                status::internal_server_error, "The float wallet's protected seed is damaged."));
        co_return std::unexpected(server::problem(
            status::forbidden, "The float passphrase is not right.", "float.wrong_passphrase"));
    }
    // Reached only with an opened seed, so neither a wrong passphrase nor a damaged seed is
    // reported as a success.
    ctx.throttle.succeeded(kThrottleName);
    co_return std::move(*opened);
}

std::string utc_text(std::chrono::system_clock::time_point t) {
    // Without the floor, fmt would print fractions of a second. The fixed width also makes text
    // order equal time order.
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::floor<std::chrono::seconds>(t));
}

std::string utc_now() {
    return utc_text(std::chrono::system_clock::now());
}

bool setting_is_true(vault::Database& db, std::string_view key) {
    auto v = settings::effective_value(db, key);
    // The length must be checked first, because std::equal reads as many characters of "true" as
    // the value has. "TRUE" passes; "1", a padded "true " or a failed read count as false.
    if (!v || v->size() != 4) return false;
    return std::equal(v->begin(), v->end(), "true", [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

int allowlist_delay_minutes(vault::Database& db) {
    auto value = vault::find_setting(db, kDelayKey);
    if (!value || !*value || (*value)->empty()) return kDefaultDelayMinutes;
    int minutes = 0;
    const auto& text = **value;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    // The whole text must be a number: "60m" and "+5" give the default, as do negative values.
    // Zero is accepted and means no wait.
    if (ec != std::errc() || p != text.data() + text.size() || minutes < 0 ||
        minutes > kMaxDelayMinutes)
        return kDefaultDelayMinutes;
    return minutes;
}

Wei daily_cap_cents(vault::Database& db) {
    auto v = settings::effective_value(db, kDailyCapKey);
    auto cents = v ? decimal_to_units(*v, 2) : std::nullopt;
    // The built-in text must always parse, since the result is dereferenced without a check:
    // "1000" with two decimals is 100000 cents.
    if (!cents) cents = decimal_to_units(kDefaultDailyCap, 2);
    return *cents;
}

// The day starts at midnight UTC, not local time: at 17:20 UTC the sum covers the last 17 hours
// and 20 minutes. If either list cannot be read there is no partial sum, as that would understate
// what has left.
std::expected<Wei, Response> cents_out_today(vault::Database& db) {
    const auto day =
        utc_text(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    auto withdrawn = withdrawal_values_since(db, day);
    auto swapped = swap_values_since(db, day);
    if (!withdrawn || !swapped) return std::unexpected(vault_read_failure());
    Wei sum = 0;
    for (const auto* list : {&*withdrawn, &*swapped})
        for (const auto& v : *list) {
            // A record without its value counts as the whole cap: better a refusal than a guess.
            auto cents = decimal_to_units(v, 2);
            // One such record brings the sum to at least the cap, whatever the others hold.
            sum += cents ? *cents : daily_cap_cents(db);
        }
    return sum;
}

std::expected<std::int64_t, Response> history_count(const server::Request& req) {
    if (req.query.find("count") == req.query.end()) return 100;
    auto n = entities::path_number(req, "count");
    if (!n) return std::unexpected(n.error());
    // A count out of range is refused, not clamped: 0 and 1001 both get a 400.
    if (*n < 1 || *n > kMaxHistory)
        return std::unexpected(
            server::problem(status::bad_request, "count must be between 1 and 1000."));
    return *n;
}

}  // namespace brevant::engine::float_wallet
