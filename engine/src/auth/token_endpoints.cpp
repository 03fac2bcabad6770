#include "auth/token_endpoints.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <map>

#include "auth/access.hpp"
#include "auth/password.hpp"
#include "contract/off_thread.hpp"
#include "log/log.hpp"
#include "server/url.hpp"
#include "vault/records.hpp"

namespace brevant::engine::auth {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::string_view kWrongCredentials = "The email or password is wrong.";

Response token_reply(const std::string& secret, const std::string& user,
                     const std::string& privilege) {
    const auto now = unix_now();
    const Claims claims{.subject = user,
                        .role = privilege,
                        .issued_at = now,
                        .expires_at = now + kTokenLifetime.count()};
    return server::json_response(json::object{{"access_token", sign_token(claims, secret)},
                                              {"token_type", "Bearer"},
                                              {"expires_in", kTokenLifetime.count()},
                                              {"userName", user},
                                              {"privilege", privilege}});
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
    const std::string name = **username;

    // A slowed name gets one attempt per wait; earlier ones are told how long to wait.
    static std::map<std::string, LoginThrottle::Clock::time_point, std::less<>> next_try;
    const auto now = LoginThrottle::Clock::now();
    if (const auto delay = s.throttle.delay_for(name, now); delay.count() > 0) {
        const auto key = server::ascii_lower(name);
        if (auto it = next_try.find(key); it != next_try.end() && now < it->second) {
            const auto wait = std::chrono::ceil<std::chrono::seconds>(it->second - now).count();
            auto r = server::problem(status::too_many_requests,
                                     fmt::format("Too many attempts — try again in {} s", wait),
                                     "auth.throttled", {{"seconds", wait}});
            r.headers.emplace_back("Retry-After", std::to_string(wait));
            co_return r;
        }
        if (next_try.size() > 10'000)
            std::erase_if(next_try, [&](auto& kv) { return kv.second < now; });
        next_try[key] = now + std::chrono::ceil<std::chrono::seconds>(delay);
    }
    auto* vault = s.vaults.current();
    if (!vault)
        co_return server::problem(status::unauthorized, "No vault is open; open a vault first.",
                                  "vault.none_open");
    auto person = vault::find_person(vault->db, name);
    if (!person)
        co_return server::problem(status::internal_server_error, "The vault could not be read.");

    const auto generation = s.vaults.generation();
    bool accepted = false;
    if (*person) {
        const auto& p = **person;
        if (p.credential.empty()) {
            // No password set: the automatic sign-in, which only a plain vault offers.
            accepted = !vault->secured;
        } else if (*password) {
            const std::string stored = p.credential;
            // Named, not a temporary: g++ 12 mishandles temporaries with state inside co_await.
            auto job = [pwd = **password, stored] { return verify_password(pwd, stored); };
            accepted = co_await off_thread(s.pool, std::move(job));
        }
    }
    // The vault may have been switched while the password was being checked.
    vault = s.vaults.generation() == generation ? s.vaults.current() : nullptr;
    if (!accepted || !vault) {
        s.throttle.record_failure(name, LoginThrottle::Clock::now());
        log::warn("[Auth] Sign-in refused");
        co_return server::problem(status::unauthorized, kWrongCredentials,
                                  "auth.wrong_credentials");
    }
    s.throttle.record_success(name);
    log::info("[Auth] Signed in");
    co_return token_reply(vault->token_secret, (*person)->mail, (*person)->privilege);
}

awaitable<Response> bootstrap(Services& s) {
    auto* vault = s.vaults.current();
    if (!vault)
        co_return server::problem(status::unauthorized, "No vault is open; open a vault first.");
    auto count = vault::person_count(vault->db);
    if (!count)
        co_return server::problem(status::internal_server_error, "The vault could not be read.");
    if (*count > 0)
        co_return server::problem(status::unauthorized, "This vault has accounts; sign in.");
    log::info("[Auth] Bootstrap sign-in of an empty vault");
    co_return token_reply(vault->token_secret, "", "ADMIN");
}

}  // namespace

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
