/*
 * Serves the UI's start-up settings and the list of screens over two public GET routes. The first
 * builds its document from the build name and, for a caller with a valid token, the key stored in
 * the vault; the second turns the screen range into a JSON array.
 */
#include "config/runtime_config.hpp"

#include <boost/json.hpp>

#include "auth/access.hpp"
#include "vault/records.hpp"

namespace brevant::engine::config {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::verb;

namespace {

// The vault setting that holds the key the UI sends to the analytics companion.
constexpr std::string_view kCryptoApiKeySetting = "CryptoApiKey";

}  // namespace

json::object runtime_config_document(std::string_view crypto_api_key, std::string_view build_name) {
    return {
        {"baseurl", "http://127.0.0.1:2020"},
        {"wsurl", "ws://127.0.0.1:2021"},
        {"analyticsUrl", "http://127.0.0.1:8100"},
        {"dateformat", "yyyy-MM-dd'T'HH:mm:ss'Z'"},
        {"shortdateformat", "yyyy-MM-dd"},
        {"name", build_name},
        {"cloudUrl", ""},
        {"cryptoApiKey", crypto_api_key},
        {"enableLocalCrypto", false},
        {"cryptoDataSources", json::array{"Hyperliquid"}},
    };
}

// The build type has no influence. Both ends are included, so 100 to 127 gives 28 ids.
std::vector<int> offered_screens(std::string_view) {
    std::vector<int> ids;
    for (int id = kFirstScreen; id <= kLastScreen; ++id) ids.push_back(id);
    return ids;
}

// The first handler keeps a reference to s, so the services must outlive the router. If the first
// route cannot be added, its error is returned and the second is not tried.
std::expected<void, std::string> register_config_endpoints(server::Router& router, Services& s) {
    if (auto r = router.add(verb::get, "/api/config", server::Access::Public,
                            [&s](Request& req) -> awaitable<Response> {
                                // The route is open to everyone, so the token check guards the
                                // key. Without a valid token, or when the setting is missing or
                                // unreadable, the key stays empty and the document is still sent.
                                std::string key;
                                if (auth::check_access_token(s.vaults, req.bearer_token))
                                    if (auto v = vault::find_setting(s.vaults.current()->db,
                                                                     kCryptoApiKeySetting);
                                        v && *v)
                                        key = **v;
                                co_return server::json_response(runtime_config_document(
                                    key, s.settings.web_mode() ? kWebBuildName : kBuildName));
                            });
        !r)
        return r;
    return router.add(
        verb::get, "/api/config/features", server::Access::Public,
        [](Request& req) -> awaitable<Response> {
            // A request without buildType is treated as "default". The view points into the
            // request's own query, which outlives this use.
            const auto it = req.query.find("buildType");
            json::array ids;
            for (int id :
                 offered_screens(it == req.query.end() ? "default" : std::string_view(it->second)))
                ids.push_back(id);
            co_return server::json_response(ids);
        });
}

}  // namespace brevant::engine::config
