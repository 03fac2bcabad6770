/*
 * Turns an email and password into a signed token for the open vault, and hands out an admin token
 * while that vault holds no accounts. A sign-in goes through the body and length checks, the
 * throttle and the person lookup, then checks a password on the pool because hashing is slow. The
 * vault's generation is noted before that wait and compared after it, so a token is signed only
 * with the secret of the vault in which the person was found.
 */
#include "auth/token_endpoints.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>

#include "auth/access.hpp"
#include "auth/password.hpp"
#include "auth/throttle_reply.hpp"
#include "contract/off_thread.hpp"
#include "log/log.hpp"
#include "vault/records.hpp"

namespace brevant::engine::auth {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

json::object session_answer(const std::string& secret, const std::string& user,
                            const std::string& privilege) {
    // Read once, so expires_at minus issued_at is exactly the answered expires_in: 24 hours, or
    // 86400 seconds.
    const auto now = unix_now();
    const Claims claims{.subject = user,
                        .role = privilege,
                        .issued_at = now,
                        .expires_at = now + kTokenLifetime.count()};
    return json::object{{"access_token", sign_token(claims, secret)},
                        {"token_type", "Bearer"},
                        {"expires_in", kTokenLifetime.count()},
                        {"userName", user},
                        {"privilege", privilege}};
}

namespace {

constexpr std::string_view kWrongCredentials = "The email or password is wrong.";

Response token_reply(const std::string& secret, const std::string& user,
                     const std::string& privilege) {
    return server::json_response(session_answer(secret, user, privilege));
}

awaitable<Response> sign_in(Services& s, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    auto username = server::text_member(*body, "username");
    auto password = server::text_member(*body, "password");
    if (!username) co_return username.error();
    if (!password) co_return password.error();
    if (!*username)
        co_return server::problem(status::unauthorized, "Enter the email you sign in with.",
                                  "auth.email_empty");
    // The outer level of username is the parse result and the inner one the optional text; both
    // were checked above, so the double dereference is valid.
    const std::string name = **username;
    if (name.size() > kMaxUserNameBytes)
        co_return server::problem(status::bad_request, "The email is too long.");

    auto* vault = s.vaults.current();
    if (!vault)
        co_return server::problem(status::unauthorized, "No vault is open; open a vault first.",
                                  "vault.none_open");
    // Keys of their own, apart from the vault files' ("vault:..."), which share the throttle.
    const std::string attempt = "user:" + name;
    // Asked before the vault is read or a password is hashed, so a refused attempt costs neither.
    if (const auto wait = s.throttle.reserve(attempt, LoginThrottle::Clock::now())) {
        log::warn("[Auth] Sign-in refused: too many attempts");
        co_return throttled_reply(*wait);
    }
    auto person = vault::find_person(vault->db, name);
    if (!person)
        co_return server::problem(status::internal_server_error, "The vault could not be read.",
                                  "vault.read_failed");

    const auto generation = s.vaults.generation();
    bool accepted = false;
    if (*person && (*person)->credential.empty()) {
        // No password set: the automatic sign-in, which only a plain vault offers.
        accepted = !vault->secured;
    } else {
        // Every other attempt costs one password check, whether the name exists or not.
        const std::string stored = *person ? (*person)->credential : std::string();
        // Named, not a temporary: g++ 12 mishandles temporaries with state inside co_await.
        auto job = [pwd = password->value_or(""), stored] {
            return stored.empty() ? verify_against_nobody(pwd) : verify_password(pwd, stored);
        };
        accepted = co_await off_thread(s.pool, std::move(job));
    }
    // The vault may have been switched while the password was being checked.
    vault = s.vaults.generation() == generation ? s.vaults.current() : nullptr;
    // Past this point the person exists: without one, stored is empty and verify_against_nobody
    // returns false, so accepted cannot be true.
    if (!accepted || !vault) {
        log::warn("[Auth] Sign-in refused");
        co_return server::problem(status::unauthorized, kWrongCredentials,
                                  "auth.wrong_credentials");
    }
    s.throttle.succeeded(attempt);
    log::info("[Auth] Signed in");
    co_return token_reply(vault->token_secret, (*person)->mail, (*person)->privilege);
}

// Works only while the vault has no persons. The token then carries an empty user name and the
// ADMIN privilege; once one account exists the answer is 401.
awaitable<Response> bootstrap(Services& s) {
    auto* vault = s.vaults.current();
    if (!vault)
        co_return server::problem(status::unauthorized, "No vault is open; open a vault first.",
                                  "vault.none_open");
    auto count = vault::person_count(vault->db);
    if (!count)
        co_return server::problem(status::internal_server_error, "The vault could not be read.",
                                  "vault.read_failed");
    if (*count > 0)
        co_return server::problem(status::unauthorized, "This vault has accounts; sign in.");
    log::info("[Auth] Bootstrap sign-in of an empty vault");
    co_return token_reply(vault->token_secret, "", "ADMIN");
}

}  // namespace

// Both handlers keep a reference to s, which must therefore outlive the router. If the first route
// cannot be added, its error is returned and the second is not tried.
std::expected<void, std::string> register_token_endpoints(server::Router& router, Services& s) {
    if (auto r = router.add(
            verb::post, "/api/token", server::Access::Public,
            [&s](Request& req) -> awaitable<Response> { co_return co_await sign_in(s, req); });
        !r)
        return r;
    return router.add(verb::get, "/api/token/bootstrap", server::Access::Public,
                      [&s](Request&) -> awaitable<Response> { co_return co_await bootstrap(s); });
}

}  // namespace brevant::engine::auth
