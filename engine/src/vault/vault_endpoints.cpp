/*
 * Answers the /api/vault requests: which vault is open, what the vault folder holds, and creating,
 * opening and registering the first account. Creating and switching take the same course: read the
 * body, settle the target file, do the slow work on the pool, then let the store adopt the result
 * and close the hub's connections. Two coroutines serve both the folder routes, which take a bare
 * name, and the path routes, which take a whole path. The open vault is shared state that can
 * change while a coroutine waits, so a pointer to it must be fetched again after a co_await.
 */
#include "vault/vault_endpoints.hpp"

#include <boost/json.hpp>

#include "auth/password.hpp"
#include "auth/throttle_reply.hpp"
#include "contract/off_thread.hpp"
#include "demo/demo_vault.hpp"
#include "engine_build_info.hpp"
#include "log/log.hpp"
#include "vault/migrations.hpp"
#include "vault/records.hpp"
#include "vault/vault_folder.hpp"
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

// The switch has no default, so the compiler can warn when a kind is added; the return after it
// covers values outside the enum.
status status_of(VaultError::Kind kind) {
    switch (kind) {
        case VaultError::Kind::BadRequest:
            return status::bad_request;
        case VaultError::Kind::NotFound:
            return status::not_found;
        case VaultError::Kind::Conflict:
            return status::conflict;
        case VaultError::Kind::MigrationFailed:
        case VaultError::Kind::Internal:
            return status::internal_server_error;
    }
    return status::internal_server_error;
}

// The store's sentences the UI translates, with their codes; `path` is the file asked about.
Response vault_error(const VaultError& e, const std::filesystem::path& path) {
    struct Known {
        std::string sentence;
        std::string_view code;
        json::object params;
    };
    const std::string where = path.string();
    const std::string plain(kPlainExtension), secured(kSecuredExtension);
    // The match is on the whole text: if a sentence here and the store's own differ by one
    // character, the reply loses its code and the UI its translation. Two sentences contain the
    // path, so callers must pass it in the spelling the store was given.
    const Known known[] = {
        {"This vault is secured; enter its password.", "vault.password_needed", {}},
        {"The password is wrong, or the file is not a secured Brevant vault.",
         "vault.wrong_password",
         {}},
        {"The file is not a Brevant vault.", "vault.not_a_vault", {}},
        {"There is no vault file at " + where + ".", "vault.not_found", {{"path", where}}},
        {"A file already exists at " + where + "; choose another name.",
         "vault.exists",
         {{"path", where}}},
        {"A vault file ends with ." + plain + " or ." + secured + ".",
         "vault.extension",
         {{"plain", plain}, {"secured", secured}}},
        {"A secured vault needs a password.", "vault.password_empty", {}},
        {"Enter a valid email address.", "vault.email_invalid", {}},
    };
    for (const auto& k : known)
        if (k.sentence == e.message)
            return server::problem(status_of(e.kind), e.message, k.code, k.params);
    // Any other sentence goes out as it is, without a code.
    return server::problem(status_of(e.kind), e.message);
}

// The sign-in name rule the vault selector uses: text, "@", text, ".", text, no blanks.
bool is_valid_email_text(std::string_view email) {
    const auto at = email.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const auto dot = email.find('.', at + 2);
    // Something must follow the dot: a@b. has it at 3 and a size of 4, so 3 + 1 < 4 is false.
    return dot != std::string_view::npos && dot + 1 < email.size() &&
           email.find_first_of(" \t\r\n") == std::string_view::npos;
}

Response name_error(const NameProblem& p) {
    return server::problem(status::bad_request, p.sentence, p.code, p.params);
}

json::object build_version(VaultStore& vaults) {
    const auto steps = vault_migrations();
    const int latest = latest_version(steps);
    const auto* open = vaults.current();
    // With no vault open, the newest schema this build knows is reported, so a client does not see
    // a vault that is behind.
    const int schema = open ? open->schema : latest;
    json::array pending;
    for (const auto& name : pending_names(steps, schema)) pending.emplace_back(name);
    // versionSource lets a client tell a real build version from the fallback text.
    const bool from_build = !build_info::kVersion.empty();
    return {{"version", from_build ? std::string(build_info::kVersion) : std::string("1.0.0")},
            {"schemaVersion", schema},
            {"latestSchema", latest},
            {"pendingMigrations", std::move(pending)},
            {"versionSource", from_build ? "build" : "fallback"}};
}

// A server install keeps its vaults in its vault folder: a path from a browser may not name a file
// anywhere else the engine can write. The desktop host picks paths through the user's own dialogs.
std::optional<Response> outside_vault_folder(const Services& s, const std::filesystem::path& path) {
    // An empty result means the path may be used; outside web mode that is the answer for any
    // path.
    if (!s.settings.web_mode()) return std::nullopt;
    std::error_code ec;
    // Both sides are resolved through links and dots before they are compared, since == on paths
    // compares spelling. With an existing folder /v/sub, the path /v/sub/../a.x has the parent /v.
    // The weak form also accepts folders that do not exist yet.
    const auto folder = std::filesystem::weakly_canonical(s.settings.vault_dir(), ec);
    const auto parent = std::filesystem::weakly_canonical(path.parent_path(), ec);
    // Equality asks for a file directly in the folder: one in a subfolder is refused, and so is
    // one whose parent cannot be resolved.
    if (!ec && parent == folder) return std::nullopt;
    return server::problem(status::bad_request,
                           "This server keeps its vaults in " + folder.string() +
                               "; choose a vault there by its name.",
                           "vault.outside_folder", {{"folder", folder.string()}});
}

json::object path_and_name(const std::filesystem::path& path) {
    return {{"path", path.string()}, {"name", path.filename().string()}};
}

// Creates the vault at `path` (from the body when empty) and opens it.
awaitable<Response> create_vault(Services& s, Request& req, std::optional<std::string> in_folder) {
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    // in_folder decides both which member is read and how it is checked: a bare name against the
    // naming rules, a path against the vault folder.
    auto path = server::text_member(*body, in_folder ? "name" : "path");
    auto secured = server::bool_member(*body, "secured", false);
    auto email = server::text_member(*body, "email");
    auto cred = server::text_member(*body, "cred");
    // An error ends the request here. An empty optional is not an error; it is dealt with where
    // the value is used.
    if (!path) co_return path.error();
    if (!secured) co_return secured.error();
    if (!email) co_return email.error();
    if (!cred) co_return cred.error();
    std::filesystem::path target;
    if (in_folder) {
        // A missing name becomes an empty one, which the name check refuses with its own sentence.
        auto name = new_vault_file_name(path->value_or(""), *secured);
        if (!name) co_return name_error(name.error());
        std::error_code ec;
        std::filesystem::create_directories(*in_folder, ec);
        target = std::filesystem::path(*in_folder) / *name;
    } else {
        if (!*path)
            co_return server::problem(status::bad_request, "Give the path of the new vault file.",
                                      "vault.path_empty");
        target = **path;
        if (auto refused = outside_vault_folder(s, target)) co_return *refused;
    }
    NewVault v{.path = target,
               .secured = *secured,
               .email = *email,
               .password = *cred,
               .credential_hash = std::nullopt};
    // Without a password credential_hash stays nullopt. Hashing is slow by design, so it runs on
    // the pool and other requests are not held up.
    if (*cred) {
        // Named, not a temporary: g++ 12 mishandles temporaries with state inside co_await.
        auto job = [pwd = **cred] { return auth::hash_password(pwd); };
        auto hashed = co_await off_thread(s.pool, std::move(job));
        if (!hashed) co_return server::problem(status::internal_server_error, hashed.error());
        v.credential_hash = std::move(*hashed);
    }
    // Building the file derives its key and syncs it: off the I/O thread.
    auto job = [v, pending = s.vaults.pending_dir()] { return VaultStore::build(v, pending); };
    // The job holds copies of v and of the pending folder, so the pool thread touches neither this
    // coroutine's frame nor the store.
    auto built = co_await off_thread(s.pool, std::move(job));
    if (!built) co_return vault_error(built.error(), v.path);
    // Building only writes the file; the store changes here, back in the coroutine. A failed build
    // therefore leaves the vault that was open as it was.
    auto created = s.vaults.adopt(std::move(*built));
    if (!created) co_return vault_error(created.error(), v.path);
    // Comes after adopt has succeeded, so a refused request does not cut the connections of a
    // vault that stays open.
    s.hub.close_all();
    auto reply = path_and_name(created->path);
    reply["secured"] = v.secured;
    reply["schema"] = latest_version(vault_migrations());
    co_return server::json_response(reply);
}

// Opens the vault at `path` (from the body when no folder is given).
awaitable<Response> switch_vault(Services& s, Request& req, std::optional<std::string> in_folder) {
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    auto path = server::text_member(*body, in_folder ? "name" : "path");
    auto pwd = server::text_member(*body, "pwd");
    if (!path) co_return path.error();
    if (!pwd) co_return pwd.error();
    std::filesystem::path target;
    if (in_folder) {
        // Unlike creation, no extension is added here: the caller must give the file name in full,
        // as the folder listing shows it.
        auto name = existing_vault_file_name(path->value_or(""));
        if (!name) co_return name_error(name.error());
        target = std::filesystem::path(*in_folder) / *name;
    } else {
        if (!*path)
            co_return server::problem(status::bad_request, "Give the path of the vault file.",
                                      "vault.path_empty");
        target = **path;
        if (auto refused = outside_vault_folder(s, target)) co_return *refused;
    }
    // Wrong passwords of a secured vault are guessing like wrong sign-ins, and held back alike.
    const auto normal = normal_vault_path(target.string());
    if (!normal) co_return server::problem(status::bad_request, normal.error());
    const auto secured = is_secured_name(*normal);
    // The key is built from the normalised path, so spellings that normalise alike share one count
    // instead of each starting afresh.
    const std::string attempt = "vault:" + normal->string();
    // Only a secured vault tried with a password is counted; a plain vault, or a request without a
    // password, is no guess.
    const bool guarded = secured && *secured && *pwd;
    // Reserved before the unlock starts rather than counted after it fails: the coroutine waits
    // during the unlock, and requests sent at the same time could otherwise all get through before
    // the first result is known.
    if (guarded)
        if (const auto wait = s.throttle.reserve(attempt, auth::LoginThrottle::Clock::now()))
            co_return auth::throttled_reply(*wait);
    auto job = [p = *normal, pwd = *pwd] { return VaultStore::unlock(p, pwd); };
    auto unlocked = co_await off_thread(s.pool, std::move(job));
    // This return skips succeeded(), so the reservation stands whatever made the unlock fail.
    if (!unlocked) co_return vault_error(unlocked.error(), *normal);
    if (guarded) s.throttle.succeeded(attempt);
    // Up to here the open vault is untouched, so a wrong password leaves the user where they were.
    // The migration details in the reply come from this step.
    auto opened = s.vaults.adopt(std::move(*unlocked));
    if (!opened) co_return vault_error(opened.error(), *normal);
    // Connections made with the previous vault's token must not go on streaming.
    s.hub.close_all();
    auto reply = path_and_name(opened->path);
    reply["migrated"] = opened->migrated;
    reply["fromSchema"] = opened->from_schema;
    reply["schema"] = opened->schema;
    reply["backup"] = opened->backup;
    co_return server::json_response(reply);
}

json::object folder_listing(const std::filesystem::path& folder) {
    json::array vaults;
    for (const auto& e : list_vault_folder(folder))
        vaults.push_back(json::object{{"name", e.name},
                                      {"secured", e.secured},
                                      {"size", e.size},
                                      {"modified", e.modified_ms}});
    return {{"folder", folder.string()}, {"vaults", std::move(vaults)}};
}

json::object vault_state(VaultStore& vaults) {
    auto* open = vaults.current();
    // The same four members are present with no vault open, so a client can read them without
    // testing first.
    if (!open) return {{"open", false}, {"name", ""}, {"secured", false}, {"hasAccounts", false}};
    // If the count fails, hasAccounts is reported as true, so a vault that cannot be read is not
    // shown as one waiting for its first account.
    const auto count = person_count(open->db);
    json::object state{{"open", true},
                       {"name", open->path.filename().string()},
                       {"secured", open->secured},
                       {"hasAccounts", !count || *count > 0}};
    // Only the demo says so; the user's own vaults answer as they always did.
    if (demo::is_demo_vault(open->db)) state["demo"] = true;
    return state;
}

// The first account of a plain vault that has none (a vault made without one, as web mode's
// default vault is). Later accounts are made by a signed-in administrator.
awaitable<Response> register_first_account(Services& s, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    auto email = server::text_member(*body, "email");
    auto password = server::text_member(*body, "password");
    if (!email) co_return email.error();
    if (!password) co_return password.error();
    auto* open = s.vaults.current();
    // The cheap checks come before the hashing, so a request that is bound to be refused does not
    // cost a slow hash.
    if (!open)
        co_return server::problem(status::conflict, "No vault is open; open a vault first.",
                                  "vault.none_open");
    if (open->secured)
        co_return server::problem(status::conflict,
                                  "A secured vault's account is made together with the vault.",
                                  "vault.register_secured");
    if (!*email || !is_valid_email_text(**email))
        co_return server::problem(status::bad_request, "Enter a valid email address.",
                                  "vault.email_invalid");
    if (!*password)
        co_return server::problem(status::bad_request, "Choose a password.",
                                  "vault.password_empty");
    // The password is copied into the job because it is used on a pool thread while this coroutine
    // is suspended.
    auto job = [pwd = **password] { return auth::hash_password(pwd); };
    auto hashed = co_await off_thread(s.pool, std::move(job));
    if (!hashed) co_return server::problem(status::internal_server_error, hashed.error());
    // Checked after hashing: another request may have registered or switched the vault meanwhile.
    open = s.vaults.current();
    // The 0 only gives the conditional a value of the right type when nothing is open; the !open
    // test below refuses that case.
    const auto count = open ? person_count(open->db) : std::expected<std::int64_t, std::string>(0);
    // From the count to the insert there is no co_await, so this coroutine does not give way
    // between the test and the write. Keep it so, or two requests could both find the vault empty
    // and both add a first account.
    if (!open || !count || *count > 0)
        co_return server::problem(status::conflict, "This vault already has an account; sign in.",
                                  "vault.has_accounts");
    // The first account has to be an administrator, since later accounts are made by one.
    if (auto r = insert_person(open->db, **email, *hashed, "ADMIN"); !r)
        co_return server::problem(status::internal_server_error, "The vault could not be written.",
                                  "vault.write_failed");
    log::info("[Vault] First account registered in {}", open->path.filename().string());
    co_return server::json_response(json::object{{"email", **email}});
}

// A template because add is a lambda, whose type cannot be named. The first route the router
// refuses ends the registration and its error goes back to the caller.
template <typename Add>
std::expected<void, std::string> register_folder_endpoints(Add& add, Services& s) {
    if (auto r = add(verb::get, "/api/vault/Status",
                     [&s](Request&) -> awaitable<Response> {
                         co_return server::json_response(vault_state(s.vaults));
                     });
        !r)
        return r;
    if (auto r = add(verb::post, "/api/vault/Register",
                     [&s](Request& req) -> awaitable<Response> {
                         co_return co_await register_first_account(s, req);
                     });
        !r)
        return r;
    if (auto r = add(verb::get, "/api/vault/Folder",
                     [&s](Request&) -> awaitable<Response> {
                         co_return server::json_response(folder_listing(s.settings.vault_dir()));
                     });
        !r)
        return r;
    if (auto r = add(verb::post, "/api/vault/Folder/Create",
                     [&s](Request& req) -> awaitable<Response> {
                         // The folder is read from the settings at each request, not once at
                         // registration. It is passed by value, so the coroutine keeps its own
                         // copy while it waits.
                         co_return co_await create_vault(s, req, s.settings.vault_dir().string());
                     });
        !r)
        return r;
    return add(verb::post, "/api/vault/Folder/Open", [&s](Request& req) -> awaitable<Response> {
        co_return co_await switch_vault(s, req, s.settings.vault_dir().string());
    });
}

}  // namespace

// The handlers hold s by reference, so it must outlive the router that keeps them.
std::expected<void, std::string> register_vault_endpoints(server::Router& router, Services& s) {
    // The folder routes are added through this lambda too, and it fixes Access::Public; a route
    // that needs another level must call router.add itself.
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
                         // Clients can take the extensions from here instead of keeping a copy
                         // that could drift from the engine's.
                         co_return server::json_response(
                             json::object{{"plaintextExtension", kPlainExtension},
                                          {"securedExtension", kSecuredExtension}});
                     });
        !r)
        return r;
    if (auto r = add(verb::get, "/api/vault/RecentVault",
                     [&s](Request&) -> awaitable<Response> {
                         const auto recent = s.vaults.recent();
                         // Having no remembered vault is a normal answer with blank members, not
                         // an error.
                         auto reply = recent ? path_and_name(*recent)
                                             : json::object{{"path", ""}, {"name", ""}};
                         // The demo vault reopens through its own endpoint, which signs in to it.
                         const auto demo_path = normal_vault_path(
                             (s.settings.vault_dir() / demo::kDemoVaultFile).string());
                         // The demo file's path is normalised first because == compares the
                         // spelling of two paths, not the files behind them.
                         if (recent && demo_path && *recent == *demo_path) reply["demo"] = true;
                         co_return server::json_response(reply);
                     });
        !r)
        return r;
    if (auto r = add(verb::post, "/api/vault/CreateVault",
                     [&s](Request& req) -> awaitable<Response> {
                         // nullopt selects the path form: the body must carry path, and in web
                         // mode that path must lie in the vault folder.
                         co_return co_await create_vault(s, req, std::nullopt);
                     });
        !r)
        return r;
    if (auto r = add(verb::post, "/api/vault/SwitchVault",
                     [&s](Request& req) -> awaitable<Response> {
                         co_return co_await switch_vault(s, req, std::nullopt);
                     });
        !r)
        return r;
    return register_folder_endpoints(add, s);
}

}  // namespace brevant::engine::vault
