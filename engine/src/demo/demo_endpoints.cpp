/*
 * Answers the request that opens the demo vault. It builds the file if the vault folder has none,
 * unlocks it, checks that it really is a demo vault, makes it the current vault and replies with a
 * session for its owner. Hashing, building and unlocking run on the pool through off_thread, while
 * the coroutine waits. The check has to come before the adoption, so that another file of the same
 * name never becomes the current vault.
 */
#include "demo/demo_endpoints.hpp"

#include <sodium.h>

#include <array>
#include <boost/json.hpp>

#include "auth/password.hpp"
#include "auth/token_endpoints.hpp"
#include "contract/off_thread.hpp"
#include "demo/demo_file.hpp"
#include "log/log.hpp"
#include "vault/records.hpp"

namespace brevant::engine::demo {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// Nobody signs in to the demo vault with a password: its owner's is random, hashed at once and
// never shown; the engine answers the session itself.
std::expected<std::string, std::string> unknowable_credential() {
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, 65> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    // 32 bytes give 64 hex digits; the 65th character is the terminating zero and stays out of the
    // hash.
    auto hashed = auth::hash_password(std::string_view(hex.data(), 64));
    sodium_memzero(hex.data(), hex.size());
    return hashed;
}

Response failed(const std::string& reason) {
    log::error("[Vault] The demo vault could not be made: {}", reason);
    return server::problem(status::internal_server_error, "The demo vault could not be made.",
                           "demo.failed");
}

awaitable<Response> open_demo(Services& s) {
    const auto folder = s.settings.vault_dir();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto path = folder / kDemoVaultFile;
    bool generated = false;
    if (!std::filesystem::exists(path, ec)) {
        auto hash = [] { return unknowable_credential(); };
        auto credential = co_await off_thread(s.pool, std::move(hash));
        if (!credential) co_return failed(credential.error());
        const DemoOptions options{
            .seed = kDemoSeed, .today = spending::today_local(), .owner_credential = *credential};
        log::info("[Vault] Making the demo vault {}", path.filename().string());
        // The job owns copies of the path and options, and pending_dir() is asked here, before the
        // work moves to the pool.
        auto job = [path, pending = s.vaults.pending_dir(), options] {
            return build_demo_vault(path, pending, options);
        };
        auto built = co_await off_thread(s.pool, std::move(job));
        // Another request may have made it meanwhile; then it is opened like an existing one.
        if (!built && built.error().kind != vault::CreationFailure::Exists)
            co_return failed(built.error().reason);
        // Stays false when another request made the file first, so only the request that built it
        // reports it as generated.
        generated = built.has_value();
    }
    auto unlock = [path] { return vault::VaultStore::unlock(path, std::nullopt); };
    auto unlocked = co_await off_thread(s.pool, std::move(unlock));
    // The test on unlocked guards the access to its database; both failures get the same conflict
    // answer.
    if (!unlocked || !is_demo_vault(unlocked->db))
        co_return server::problem(
            status::conflict,
            "The file " + path.filename().string() + " in the vault folder is not the demo vault.",
            "demo.not_demo", {{"name", path.filename().string()}});
    auto opened = s.vaults.adopt(std::move(*unlocked));
    if (!opened) co_return failed(opened.error().message);
    s.hub.close_all();
    // Read only after adopt, since unlocked has been moved from by now.
    auto* vault = s.vaults.current();
    auto owner = vault::find_person(vault->db, kDemoOwnerMail);
    if (!owner || !*owner) co_return failed("the demo vault has no owner");
    log::info("[Auth] Signed in to the demo vault");
    auto reply = auth::session_answer(vault->token_secret, (*owner)->mail, (*owner)->privilege);
    reply["path"] = opened->path.string();
    reply["name"] = opened->path.filename().string();
    reply["demo"] = true;
    reply["generated"] = generated;
    co_return server::json_response(reply);
}

}  // namespace

std::expected<void, std::string> register_demo_endpoints(server::Router& router, Services& s) {
    // The handler keeps a reference to the services, so they must outlive the router.
    return router.add(verb::post, "/api/vault/Demo", server::Access::Public,
                      [&s](Request&) -> awaitable<Response> { co_return co_await open_demo(s); });
}

}  // namespace brevant::engine::demo
