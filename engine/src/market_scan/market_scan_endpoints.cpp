/*
 * Registers three routes under /api/crypto/ that read the market scan's state, start a scan and
 * read the comments on its coins. Each handler opens the vault first and answers with that error
 * when it can't. Starting a scan then goes through a fixed chain: source, body, options, exchange
 * settings, held coins, and only then start_scan. A failure at one of these steps answers the
 * request and leaves the scan unstarted. The handlers keep a reference to the services, which must
 * therefore outlive the router.
 */
#include "market_scan/market_scan_endpoints.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <set>

#include "entities/request_support.hpp"
#include "exchange/exchange_config.hpp"
#include "log/log.hpp"
#include "market_scan/scan_options.hpp"
#include "market_scan/scan_runner.hpp"
#include "portfolio/portfolio_store.hpp"

namespace brevant::engine::market_scan {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// KuCoin is the one exchange whose market data the engine reads.
std::optional<Response> refuse_source(const Request& req) {
    const auto it = req.query.find("source");
    // An absent or empty source passes, and case makes no difference; only a different name is
    // refused.
    if (it == req.query.end() || it->second.empty() || upper(it->second) == upper(kSource))
        return std::nullopt;
    return server::problem(status::bad_request, "The market scan reads KuCoin market data only.",
                           "market_scan.bad_source");
}

// The coins of the portfolio by their names in capitals, so the scan marks what is held.
std::expected<std::set<std::string>, std::string> held_coins(vault::Database& db) {
    auto rows = portfolio::load_coins(db, false);
    if (!rows) return std::unexpected(rows.error());
    std::set<std::string> out;
    for (const auto& r : *rows) {
        // Both names of a coin go in, so a match on either marks it as held. Capitals matter
        // because universe() compares by exact text.
        if (!r.meta_symbol_name.empty()) out.insert(upper(r.meta_symbol_name));
        if (!r.meta_symbol_c1.empty()) out.insert(upper(r.meta_symbol_c1));
    }
    return out;
}

}  // namespace

std::expected<void, std::string> register_market_scan_endpoints(server::Router& router,
                                                                Services& s) {
    // Puts the shared path prefix and token access on each route, so the calls below give only the
    // method, the tail and the handler.
    auto add = [&](verb method, std::string_view tail, server::Handler handler) {
        return router.add(method, "/api/crypto/" + std::string(tail), server::Access::Token,
                          std::move(handler));
    };

    // Each registration returns at once on failure, so the routes after it are not added and the
    // caller gets the first error.
    if (auto r = add(verb::get, "MarketScan",
                     [&s](Request& req) -> awaitable<Response> {
                         auto db = entities::open_db(s);
                         if (!db) co_return db.error();
                         if (auto refused = refuse_source(req)) co_return *refused;
                         auto out = scan_json(s);
                         // Unreadable exchange settings don't fail this request: the scan state is
                         // still returned, with the reason under "Offline". That member is null
                         // when the settings could be read.
                         auto config = exchange::read_config(s, false);
                         out["Offline"] =
                             config ? json::value(nullptr)
                                    : json::value(json::object{{"Message", config.error().reason},
                                                               {"Code", config.error().code}});
                         co_return server::json_response(out);
                     });
        !r)
        return r;

    if (auto r = add(
            verb::post, "RunMarketScan",
            [&s](Request& req) -> awaitable<Response> {
                auto db = entities::open_db(s);
                if (!db) co_return db.error();
                if (auto refused = refuse_source(req)) co_return *refused;
                // Without a request body this stays an empty object, which options_from_json turns
                // into the default options.
                json::object body;
                if (!req.body.empty()) {
                    auto parsed = server::parse_object_body(req);
                    if (!parsed) co_return parsed.error();
                    body = std::move(*parsed);
                }
                auto options = options_from_json(body);
                if (!options)
                    co_return server::problem(status::bad_request, options.error().sentence,
                                              options.error().code, options.error().params);
                // Here the settings are a precondition, unlike in MarketScan: without them the
                // request ends with 503 and no scan is started.
                auto config = exchange::read_config(s, false);
                if (!config)
                    co_return server::problem(status::service_unavailable, config.error().reason,
                                              config.error().code);
                auto held = held_coins(**db);
                if (!held) {
                    // The detailed error goes to the log, while the client gets a general sentence
                    // and a code.
                    log::error("[MarketScan] The portfolio could not be read: {}", held.error());
                    co_return server::problem(status::internal_server_error,
                                              "The vault could not be read.", "vault.read_failed");
                }
                // The reply passes on what start_scan reported, so a successful answer does not by
                // itself mean that a new scan began; the caller has to look at the flags.
                const auto started = start_scan(s, *config, *options, std::move(*held));
                co_return server::json_response(json::object{{"Queued", started.queued},
                                                             {"Running", started.running},
                                                             {"Message", started.message}});
            });
        !r)
        return r;

    if (auto r = add(verb::get, "MarketScanComments",
                     [&s](Request&) -> awaitable<Response> {
                         auto db = entities::open_db(s);
                         if (!db) co_return db.error();
                         co_return server::json_response(scan_comments(s));
                     });
        !r)
        return r;
    return {};
}

}  // namespace brevant::engine::market_scan
