#include "vault/vault_endpoints.hpp"

#include <boost/json.hpp>

#include "auth/password.hpp"
#include "auth/throttle_reply.hpp"
#include "contract/off_thread.hpp"
#include "engine_build_info.hpp"
#include "log/log.hpp"
#include "vault/migrations.hpp"
#include "vault/vault_path.hpp"

namespace brevant::engine::vault {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Access;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

Response vault_error(const VaultError& e) {
    switch (e.kind) {
        case VaultError::Kind::BadRequest:
            return server::problem(status::bad_request, e.message);
        case VaultError::Kind::NotFound:
            return server::problem(status::not_found, e.message);
        case VaultError::Kind::Conflict:
            return server::problem(status::conflict, e.message);
        case VaultError::Kind::MigrationFailed:
        case VaultError::Kind::Internal:
            return server::problem(status::internal_server_error, e.message);
    }
    return server::problem(status::internal_server_error, e.message);
}

json::object build_version(VaultStore& vaults) {
    const auto steps = vault_migrations();
    const int latest = latest_version(steps);
    const auto* open = vaults.current();
    const int schema = open ? open->schema : latest;
    json::array pending;
    for (const auto& name : pending_names(steps, schema)) pending.emplace_back(name);
    const bool from_build = !build_info::kVersion.empty();
    return {{"version", from_build ? std::string(build_info::kVersion) : std::string("1.0.0")},
            {"schemaVersion", schema},
            {"latestSchema", latest},
            {"pendingMigrations", std::move(pending)},
            {"versionSource", from_build ? "build" : "fallback"}};
}

json::object path_and_name(const std::filesystem::path& path) {
    return {{"path", path.string()}, {"name", path.filename().string()}};
}

awaitable<Response> create_vault(Services& s, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    auto path = server::text_member(*body, "path");
    auto secured = server::bool_member(*body, "secured", false);
    auto email = server::text_member(*body, "email");
    auto cred = server::text_member(*body, "cred");
    if (!path) co_return path.error();
    if (!secured) co_return secured.error();
    if (!email) co_return email.error();
    if (!cred) co_return cred.error();
    if (!*path)
        co_return server::problem(status::bad_request, "Give the path of the new vault file.");
    NewVault v{.path = **path,
               .secured = *secured,
               .email = *email,
               .password = *cred,
               .credential_hash = std::nullopt};
    if (*cred) {
        // Named, not a temporary: g++ 12 mishandles temporaries with state inside co_await.
        auto job = [pwd = **cred] { return auth::hash_password(pwd); };
        auto hashed = co_await off_thread(s.pool, std::move(job));
        if (!hashed) co_return server::problem(status::internal_server_error, hashed.error());
        v.credential_hash = std::move(*hashed);
    }
    // Building the file derives its key and syncs it: off the I/O thread.
    auto job = [v, pending = s.vaults.pending_dir()] { return VaultStore::build(v, pending); };
    auto built = co_await off_thread(s.pool, std::move(job));
    if (!built) co_return vault_error(built.error());
    auto created = s.vaults.adopt(std::move(*built));
    if (!created) co_return vault_error(created.error());
    s.hub.close_all();
    auto reply = path_and_name(created->path);
    reply["secured"] = v.secured;
    reply["schema"] = latest_version(vault_migrations());
    co_return server::json_response(reply);
}

}  // namespace

std::expected<void, std::string> register_vault_endpoints(server::Router& router, Services& s) {
    auto add = [&](verb method, std::string route, server::Handler handler) {
        return router.add(method, std::move(route), Access::Public, std::move(handler));
    };
    if (auto r = add(verb::get, "/api/vault/BuildVersion",
                     [&s](Request&) -> awaitable<Response> {
                         co_return server::json_response(build_version(s.vaults));
                     });
        !r)
        return r;
    if (auto r = add(verb::get, "/api/vault/Capabilities",
                     [](Request&) -> awaitable<Response> {
                         co_return server::json_response(
                             json::object{{"plaintextExtension", kPlainExtension},
                                          {"securedExtension", kSecuredExtension}});
                     });
        !r)
        return r;
    if (auto r =
            add(verb::get, "/api/vault/RecentVault",
                [&s](Request&) -> awaitable<Response> {
                    const auto recent = s.vaults.recent();
                    co_return server::json_response(
                        recent ? path_and_name(*recent) : json::object{{"path", ""}, {"name", ""}});
                });
        !r)
        return r;
    if (auto r = add(
            verb::post, "/api/vault/CreateVault",
            [&s](Request& req) -> awaitable<Response> { co_return co_await create_vault(s, req); });
        !r)
        return r;
    return add(verb::post, "/api/vault/SwitchVault", [&s](Request& req) -> awaitable<Response> {
        auto body = server::parse_object_body(req);
        if (!body) co_return body.error();
        auto path = server::text_member(*body, "path");
        auto pwd = server::text_member(*body, "pwd");
        if (!path) co_return path.error();
        if (!pwd) co_return pwd.error();
        if (!*path)
            co_return server::problem(status::bad_request, "Give the path of the vault file.");
        // Wrong passwords of a secured vault are guessing like wrong sign-ins, and held back alike.
        const auto normal = normal_vault_path(**path);
        if (!normal) co_return server::problem(status::bad_request, normal.error());
        const auto secured = is_secured_name(*normal);
        const std::string attempt = "vault:" + normal->string();
        const bool guarded = secured && *secured && *pwd;
        if (guarded)
            if (const auto wait = s.throttle.reserve(attempt, auth::LoginThrottle::Clock::now()))
                co_return auth::throttled_reply(*wait);
        auto job = [p = *normal, pwd = *pwd] { return VaultStore::unlock(p, pwd); };
        auto unlocked = co_await off_thread(s.pool, std::move(job));
        if (!unlocked) co_return vault_error(unlocked.error());
        if (guarded) s.throttle.succeeded(attempt);
        auto opened = s.vaults.adopt(std::move(*unlocked));
        if (!opened) co_return vault_error(opened.error());
        // Connections made with the previous vault's token must not go on streaming.
        s.hub.close_all();
        auto reply = path_and_name(opened->path);
        reply["migrated"] = opened->migrated;
        reply["fromSchema"] = opened->from_schema;
        reply["schema"] = opened->schema;
        reply["backup"] = opened->backup;
        co_return server::json_response(reply);
    });
}

}  // namespace brevant::engine::vault
