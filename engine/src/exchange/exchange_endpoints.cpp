/*
 * Answers the screens' exchange requests: loading holdings, balances and instruments, placing,
 * moving, cancelling and reducing orders, and copying spot balances into the portfolio. Handlers
 * check their parameters first and wrap the rest in a job. That job runs on the thread pool with
 * the shared connector and a copy of the configuration, so blocking calls stay off the coroutine's
 * thread. Loading jobs return data or a Fault, which is mapped to an answer afterwards; order jobs
 * return an object or a finished error answer. One shared Area object carries the connector and
 * the briefly kept health result.
 */
#include "exchange/exchange_endpoints.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <cctype>
#include <chrono>
#include <memory>

#include "contract/off_thread.hpp"
#include "entities/request_support.hpp"
#include "exchange/exchange_actions.hpp"
#include "exchange/exchange_config.hpp"
#include "exchange/kucoin_answers.hpp"
#include "exchange/kucoin_connector.hpp"
#include "exchange/kucoin_market.hpp"
#include "exchange/order_request.hpp"
#include "exchange/portfolio_sync.hpp"
#include "log/log.hpp"

namespace brevant::engine::exchange {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;
using wallets::Decimal;

namespace {

// Names the exchange in the health answer and is the key under which grouped rows are returned.
constexpr std::string_view kProvider = "KuCoin";
constexpr std::chrono::seconds kHealthKept{10};
Response offline_problem(const Offline& o) {
    return server::problem(status::service_unavailable, o.reason, o.code);
}

// Separates an exchange that answered with a refusal, a 502 with its message, from every other
// fault, a 503 that keeps the fault's own code and parameters.
Response fault_problem(const Fault& f) {
    if (f.kind == Fault::Kind::Exchange)
        return server::problem(status::bad_gateway,
                               fmt::format("The exchange answered: {}", f.message),
                               "exchange.rejected", {{"message", f.message}});
    return server::problem(status::service_unavailable, f.message, f.code, f.params);
}

Response refusal_problem(const Refusal& r) {
    return server::problem(status::bad_request, r.sentence, r.code, r.params);
}

// Marks the call private, which the account and order reads here need; market-wide calls such as
// tickers are built directly without the flag.
Call private_get(Market market, std::string path, Query query = {}) {
    return Call{
        .market = market, .path = std::move(path), .query = std::move(query), .is_private = true};
}

using Loaded = std::expected<json::value, Fault>;

// Spot holdings and orders, futures positions and orders: what `kind` asks for.
Loaded load_rows(Connector& c, const ConnectorConfig& config, std::string kind) {
    // Any failed call fails the whole load, so a screen is never given a partial list that looks
    // complete. An empty kind matches neither test below and loads both markets.
    json::array rows;
    auto append = [&](json::array more) {
        for (auto& r : more) rows.push_back(std::move(r));
    };
    if (kind != "futures") {
        auto accounts = c.call(config, private_get(Market::Spot, "/api/v1/accounts"));
        if (!accounts) return std::unexpected(accounts.error());
        auto orders =
            c.call(config, private_get(Market::Spot, "/api/v1/orders", {{"status", "active"}}));
        if (!orders) return std::unexpected(orders.error());
        // Spot stop orders wait in a book of their own until they trigger.
        auto stops = c.call(config, private_get(Market::Spot, "/api/v1/stop-order"));
        if (!stops) return std::unexpected(stops.error());
        // Appended only after all three answers are in. Holdings come first, then open orders,
        // then stop orders, which carry the same "spot" label as the others.
        append(spot_holding_rows(*accounts));
        append(order_rows(*orders, "spot"));
        append(order_rows(*stops, "spot"));
    }
    if (kind != "spot") {
        auto positions = c.call(config, private_get(Market::Futures, "/api/v1/positions"));
        if (!positions) return std::unexpected(positions.error());
        auto orders =
            c.call(config, private_get(Market::Futures, "/api/v1/orders", {{"status", "active"}}));
        if (!orders) return std::unexpected(orders.error());
        append(futures_position_rows(*positions));
        append(order_rows(*orders, "futures"));
    }
    return json::value(std::move(rows));
}

// Needs three answers: spot accounts, all spot tickers and the futures overview in USDT. They are
// fetched one after the other, and the first fault ends the load.
Loaded load_balances(Connector& c, const ConnectorConfig& config) {
    auto accounts = c.call(config, private_get(Market::Spot, "/api/v1/accounts"));
    if (!accounts) return std::unexpected(accounts.error());
    auto tickers =
        c.call(config, Call{.market = Market::Spot, .path = "/api/v1/market/allTickers"});
    if (!tickers) return std::unexpected(tickers.error());
    auto overview = c.call(
        config, private_get(Market::Futures, "/api/v1/account-overview", {{"currency", "USDT"}}));
    if (!overview) return std::unexpected(overview.error());
    return json::value(balance_statistics(*accounts, *tickers, *overview));
}

json::object reply(bool success, std::string message) {
    return json::object{{"Success", success}, {"Message", std::move(message)}};
}

json::object placement_reply(const Placement& p) {
    auto out = reply(p.outcome == Placement::Outcome::Placed, p.message);
    out["OrderId"] = p.order_id;
    out["ClientOid"] = p.client_oid;
    // An unknown outcome also has Success false, so this field is what tells an order that may
    // exist from one that was refused. Treating both alike could lead to the same order being sent
    // twice.
    out["Unknown"] = p.outcome == Placement::Outcome::Unknown;
    out["ConfirmedByLookup"] = p.confirmed_by_lookup;
    return out;
}

using Action = std::expected<json::object, Response>;

// Looks up the contract first, since the order must be a multiple of its lot size, then builds the
// order and places it in the same job.
Action reduce_futures(Connector& c, const ConnectorConfig& config, const ReduceFutures& reduce) {
    auto contract = c.call(
        config, Call{.market = Market::Futures, .path = "/api/v1/contracts/" + reduce.symbol});
    if (!contract) return std::unexpected(fault_problem(contract.error()));
    const auto* lot =
        contract->is_object() ? contract->get_object().if_contains("lotSize") : nullptr;
    // When no lot size can be read, one lot is used, so the part is rounded down to whole lots.
    auto order = futures_reduce_order(reduce, decimal_of(lot).value_or(Decimal::from_int(1)));
    if (!order) return std::unexpected(refusal_problem(order.error()));
    return placement_reply(c.place(config, Market::Futures, std::move(*order)));
}

Action reduce_spot(Connector& c, const ConnectorConfig& config, const ReduceSpot& reduce) {
    auto symbol = c.call(
        config, Call{.market = Market::Spot, .path = "/api/v2/symbols/" + reduce.asset + "-USDT"});
    if (!symbol) return std::unexpected(fault_problem(symbol.error()));
    const auto* info = symbol->is_object() ? &symbol->get_object() : nullptr;
    auto increment = info ? decimal_of(info->if_contains("baseIncrement")) : std::nullopt;
    auto minimum = info ? decimal_of(info->if_contains("baseMinSize")) : std::nullopt;
    // Unlike the futures lot size there is no usable default for the increment, so the order is
    // not attempted without it.
    if (!increment)
        return std::unexpected(server::problem(
            status::bad_gateway, "The exchange did not name the symbol's size increment.",
            "exchange.no_increment"));
    // A missing minimum counts as zero, which leaves only the refusal of a size that rounds down
    // to nothing.
    auto order = spot_reduce_order(reduce, *increment, minimum.value_or(Decimal()));
    if (!order) return std::unexpected(refusal_problem(order.error()));
    return placement_reply(c.place(config, Market::Spot, std::move(*order)));
}

// Gives nullptr for a fault as well as for an answer that is no object. The pointer refers into
// the argument, so the Loaded value must outlive it.
const json::object* object_of(const Loaded& v) {
    return v && v->is_object() ? &v->get_object() : nullptr;
}

// The fallback stands in for a missing object, a missing key and an unreadable number alike, so
// callers cannot tell these cases apart.
Decimal decimal_at(const json::object* o, std::string_view key, Decimal fallback = {}) {
    return o ? decimal_of(o->if_contains(key)).value_or(fallback) : fallback;
}

// The last price of a symbol; zero when the exchange names none.
std::expected<Decimal, Fault> last_price(Connector& c, const ConnectorConfig& config, Market market,
                                         const std::string& symbol) {
    auto ticker = c.call(config, ticker_call(market, symbol));
    if (!ticker) return std::unexpected(ticker.error());
    return decimal_at(object_of(ticker), "price");
}

// Adds whether the stop loss and take profit went along with the order. The warning is appended
// only to a placed order; for other outcomes the message stays as it was.
json::object placed_reply(const Placement& p, bool levels_dropped) {
    auto out = placement_reply(p);
    out["LevelsAttached"] = !levels_dropped;
    if (p.outcome == Placement::Outcome::Placed && levels_dropped)
        out["Message"] = p.message + " (stop loss and take profit are not attached)";
    return out;
}

Action place_order(Connector& c, const ConnectorConfig& config, const OrderRequest& r) {
    // Holds an empty refusal until one of the two branches assigns the real result.
    std::expected<BuiltOrder, Refusal> built = std::unexpected(Refusal{});
    if (r.market == Market::Spot) {
        auto info =
            c.call(config, Call{.market = Market::Spot, .path = "/api/v2/symbols/" + r.symbol});
        if (!info) return std::unexpected(fault_problem(info.error()));
        const auto* o = object_of(info);
        // Asked for after the symbol's rules, as close to the order as possible. A zero price is
        // passed on to the builder, while a fault ends the request here.
        auto last = last_price(c, config, r.market, r.symbol);
        if (!last) return std::unexpected(fault_problem(last.error()));
        // Rules the exchange did not name arrive as zero, so the builder has to deal with zero
        // increments and minimums.
        built =
            build_spot_order(r,
                             SpotRules{decimal_at(o, "baseIncrement"), decimal_at(o, "baseMinSize"),
                                       decimal_at(o, "priceIncrement")},
                             *last);
    } else {
        auto info = c.call(
            config, Call{.market = Market::Futures, .path = "/api/v1/contracts/" + r.symbol});
        if (!info) return std::unexpected(fault_problem(info.error()));
        const auto* o = object_of(info);
        const auto* inverse = o ? o->if_contains("isInverse") : nullptr;
        auto last = last_price(c, config, r.market, r.symbol);
        if (!last) return std::unexpected(fault_problem(last.error()));
        // Only the lot size falls back to one; the multiplier and tick size become zero when
        // absent. A contract counts as inverse only when the flag is a true boolean.
        built = build_futures_order(
            r,
            FuturesRules{decimal_at(o, "multiplier"),
                         decimal_at(o, "lotSize", Decimal::from_int(1)), decimal_at(o, "tickSize"),
                         inverse && inverse->is_bool() && inverse->get_bool()},
            *last);
    }
    if (!built) return std::unexpected(refusal_problem(built.error()));
    // The builder chooses the path as well as the body, so both are passed to the connector
    // together.
    return placed_reply(c.place(config, r.market, std::move(built->order), built->path),
                        built->levels_dropped);
}

// Neither market amends an order in place here: the order is cancelled and placed again at the new
// price for what is left of it.
Action move_order(Connector& c, const ConnectorConfig& config, const std::string& id,
                  const Decimal& new_price) {
    // An id does not say where its order lives, so the books are tried in turn: spot orders, spot
    // stop orders, then futures.
    const std::pair<Market, std::string_view> books[] = {{Market::Spot, "/api/v1/orders/"},
                                                         {Market::Spot, "/api/v1/stop-order/"},
                                                         {Market::Futures, "/api/v1/orders/"}};
    for (const auto& [market, book] : books) {
        const bool spot_stop = book == "/api/v1/stop-order/";
        auto found = c.call(config, private_get(market, std::string(book) + id));
        if (!found) {
            // A refusal from the exchange is read as "not in this book" and the search goes on.
            // Any other fault ends it, because an unreachable exchange must not be reported as an
            // order that does not exist.
            if (found.error().kind == Fault::Kind::Exchange) continue;
            return std::unexpected(fault_problem(found.error()));
        }
        const auto* o = object_of(found);
        if (!o) continue;
        const auto* active = o->if_contains("isActive");
        const auto status = o->if_contains("status");
        // The books describe an open order differently: some by a true isActive, others by a
        // status of "open" or "NEW". Either is enough.
        const bool open = (active && active->is_bool() && active->get_bool()) ||
                          (status && status->is_string() &&
                           (status->get_string() == "open" || status->get_string() == "NEW"));
        if (!open) return reply(false, "The order is no longer open.");
        // Reads a field as text whether the exchange sent it as a string or as another kind of
        // value, since both forms are copied into string fields of the new order.
        auto field = [&](std::string_view k) {
            const auto* v = o->if_contains(k);
            return v && v->is_string() ? std::string(v->get_string()) : number_text(v);
        };
        const auto size = decimal_at(o, "size");
        // The filled amount has a different name in each market. An order of 10 with 4 filled
        // leaves 6, and only those 6 are placed again.
        const auto filled = decimal_at(o, market == Market::Spot ? "dealSize" : "filledSize");
        const auto left = size - filled;
        if (left.is_zero() || left.is_negative()) return reply(false, "The order has filled.");
        json::object order{
            {"side", field("side")}, {"symbol", field("symbol")}, {"type", field("type")}};
        // Tested separately from the book, because futures stop orders are found under the same
        // path as ordinary futures orders.
        const bool is_stop = !field("stop").empty();
        if (market == Market::Spot) {
            order["size"] = left.text();
            if (spot_stop) order["stop"] = field("stop");
        } else {
            // Futures sizes go out as JSON numbers and spot sizes as strings, as in the reduce
            // orders.
            order["size"] = json::parse(left.text());
            order["leverage"] = field("leverage").empty() ? std::string("1") : field("leverage");
            if (!field("marginMode").empty()) order["marginMode"] = field("marginMode");
            // Carried over so that an order meant only to shrink a position cannot open or enlarge
            // one after the move.
            if (const auto* ro = o->if_contains("reduceOnly");
                ro && ro->is_bool() && ro->get_bool())
                order["reduceOnly"] = true;
            if (is_stop) {
                order["stop"] = field("stop");
                order["stopPriceType"] =
                    field("stopPriceType").empty() ? std::string("TP") : field("stopPriceType");
            }
        }
        // For a stop order the new price is the trigger; for any other order it is the order's
        // price.
        if (is_stop)
            order["stopPrice"] = new_price.text();
        else
            order["price"] = new_price.text();
        // The old order is cancelled before the new one is sent, so the two are never deliberately
        // live together. The new body is already complete at this point, which keeps the gap
        // between both calls short.
        Call cancel{.market = market,
                    .method = "DELETE",
                    .path = std::string(book) + id,
                    .is_private = true};
        if (auto gone = c.call(config, cancel); !gone) {
            // When the exchange refuses the cancel, nothing new is placed and its message is
            // returned with Success false. Any other fault also stops here, before a second order
            // could be added to one that may still be open.
            if (gone.error().kind == Fault::Kind::Exchange)
                return reply(false, gone.error().message);
            return std::unexpected(fault_problem(gone.error()));
        }
        auto placed = c.place(config, market, std::move(order),
                              spot_stop ? "/api/v1/stop-order" : "/api/v1/orders");
        // By now the old order is gone, so the message has to say so; the bare rejection would
        // read as if nothing had changed.
        if (placed.outcome == Placement::Outcome::Rejected)
            placed.message =
                "The order was cancelled but could not be placed again: " + placed.message;
        return placement_reply(placed);
    }
    return reply(false, "The exchange has no open order with this ID.");
}

// An order id names an order of either market; the spot books are asked first.
Action cancel_order(Connector& c, const ConnectorConfig& config, const std::string& id) {
    // Keeps the latest refusal for the final reply.
    Fault last;
    const std::pair<Market, std::string_view> books[] = {{Market::Spot, "/api/v1/orders/"},
                                                         {Market::Spot, "/api/v1/stop-order/"},
                                                         {Market::Futures, "/api/v1/orders/"}};
    for (const auto& [market, book] : books) {
        Call cancel{.market = market,
                    .method = "DELETE",
                    .path = std::string(book) + id,
                    .is_private = true};
        auto answer = c.call(config, cancel);
        // The first book that accepts the cancel ends the search, and the reply's message is the
        // order id.
        if (answer) return reply(true, id);
        last = answer.error();
        // Only a refusal by the exchange lets the next book be tried; after a lost connection the
        // remaining books are left alone.
        if (last.kind != Fault::Kind::Exchange) return std::unexpected(fault_problem(last));
    }
    // Reached only when all three books refused, so the message shown is the one from the futures
    // book.
    return reply(false, last.message);
}

// Holds what the handlers share. It keeps a reference to the services, which must therefore
// outlive it, while its own lifetime is held by the shared pointers in the handlers.
class Area {
  public:
    explicit Area(Services& s) : s_(s), connector_(shared_connector()) {}

    // Being offline is a normal result here: the answer is a JSON object whose status field says
    // "online" or "offline", not an error answer. A missing vault, key or address is reported the
    // same way and is not kept, so a corrected setting shows at once.
    awaitable<Response> health() {
        json::object out{{"name", kProvider}};
        auto config = read_config(s_);
        if (!config) {
            out["status"] = "offline";
            out["error"] = config.error().reason;
            out["code"] = config.error().code;
            co_return server::json_response(out);
        }
        // Kept a little while per vault and connection, so screens that each ask do not each
        // cost a signed request.
        const auto key = fmt::format("{}|{}|{}|{}", s_.vaults.generation(), config->spot_base,
                                     config->futures_base, config->credentials.key);
        // Taken before the request, so the ten seconds count from when the check began and not
        // from when the answer came.
        const auto now = std::chrono::steady_clock::now();
        if (health_ && health_key_ == key && now - health_at_ < kHealthKept)
            co_return server::json_response(*health_);
        auto job = [c = connector_, cfg = *config]() {
            // A private call on purpose: it succeeds only when the address, the keys and the
            // signature are all accepted, which a public call would not show.
            return c->call(cfg, private_get(Market::Spot, "/api/v1/accounts"));
        };
        auto answer = co_await off_thread(s_.pool, std::move(job));
        if (answer) {
            out["status"] = "online";
        } else {
            out["status"] = "offline";
            const auto& f = answer.error();
            const bool refused = f.kind == Fault::Kind::Exchange;
            out["error"] =
                refused ? fmt::format("The exchange answered: {}", f.message) : f.message;
            out["code"] = refused ? std::string("exchange.rejected") : f.code;
            out["params"] = refused ? json::object{{"message", f.message}} : f.params;
        }
        // Failures are kept as well as successes. The result, its time and its key are set
        // together after the await; callers that arrive while a check is still running each start
        // their own.
        health_ = out;
        health_at_ = now;
        health_key_ = key;
        co_return server::json_response(out);
    }

    // Takes the job by reference: g++ 12 destroys temporaries passed by value to a coroutine
    // twice, so callers hand over a named job that outlives the await.
    template <class Job>
    awaitable<Response> with_connection(const Job& job, bool need_keys = true) {
        auto config = read_config(s_, need_keys);
        if (!config) co_return offline_problem(config.error());
        // Copies the job, the configuration and the connector pointer into the work item, so the
        // pool thread uses its own copies.
        auto work = [c = connector_, cfg = *config, job]() { return job(*c, cfg); };
        auto result = co_await off_thread(s_.pool, std::move(work));
        // The job's return type picks the branch at compile time: a Loaded carries a Fault that
        // still has to be mapped, while an Action already carries the finished error answer.
        if constexpr (std::is_same_v<decltype(result), Loaded>) {
            if (!result) co_return fault_problem(result.error());
            co_return server::json_response(*result);
        } else {
            if (!result) co_return std::move(result.error());
            co_return server::json_response(*result);
        }
    }

    // The spot balances become the portfolio's exchange coins; the vault is written only after
    // both answers arrived, so a lost connection changes nothing.
    awaitable<Response> synchronize_volumes(Request& req) {
        // The right to write is checked first, so a caller without it causes no exchange request.
        if (auto refused = entities::refuse_unless(req, entities::Right::Write)) co_return *refused;
        auto config = read_config(s_);
        if (!config) co_return offline_problem(config.error());
        auto job = [c = connector_, cfg = *config]() -> Loaded {
            auto accounts = c->call(cfg, private_get(Market::Spot, "/api/v1/accounts"));
            if (!accounts) return std::unexpected(accounts.error());
            auto tickers =
                c->call(cfg, Call{.market = Market::Spot, .path = "/api/v1/market/allTickers"});
            if (!tickers) return std::unexpected(tickers.error());
            // Packs both answers into one value in a fixed order, accounts first and tickers
            // second; the code after the await reads them back by position.
            return json::value(json::array{std::move(*accounts), std::move(*tickers)});
        };
        auto answers = co_await off_thread(s_.pool, std::move(job));
        if (!answers) co_return fault_problem(answers.error());
        // The database is opened after the await, so no handle is held while the exchange is being
        // asked.
        auto db = entities::open_db(s_);
        if (!db) co_return db.error();
        const auto& pair = answers->get_array();
        auto reply = synchronize_exchange_coins(**db, exchange_holdings(pair[0], pair[1]),
                                                entities::utc_now_text());
        if (!reply) {
            log::error("[Exchange] The synchronised volumes could not be written: {}",
                       reply.error());
            co_return server::problem(status::internal_server_error,
                                      "The vault could not be written.", "vault.write_failed");
        }
        log::info("[Exchange] Portfolio volumes synchronised: {}",
                  json::value_to<std::string>(reply->at("Message")));
        co_return server::json_response(*reply);
    }

    Services& s_;
    std::shared_ptr<Connector> connector_;
    // These three belong together: the kept answer, when its check began and the connection it was
    // made for. An answer made under another key is ignored.
    std::optional<json::object> health_;
    std::chrono::steady_clock::time_point health_at_{};
    std::string health_key_;
};

std::expected<std::string, Response> kind_of(const Request& req) {
    auto it = req.query.find("kind");
    // An absent or empty kind becomes an empty string, which load_rows reads as both markets.
    if (it == req.query.end() || it->second.empty()) return std::string();
    if (it->second == "spot" || it->second == "futures") return it->second;
    return std::unexpected(server::problem(
        status::bad_request, "The kind must be \"spot\" or \"futures\".", "exchange.bad_kind"));
}

// Lists what can be traded for one base asset, from the public symbol and contract lists. Both
// lists are fetched before anything is built.
Loaded load_instruments(Connector& c, const ConnectorConfig& config, const std::string& base) {
    auto symbols = c.call(config, spot_symbols_call());
    if (!symbols) return std::unexpected(symbols.error());
    auto contracts = c.call(config, futures_contracts_call());
    if (!contracts) return std::unexpected(contracts.error());
    return json::value(instruments(base, *symbols, *contracts));
}

// Stricter than the symbol check for orders: letters and digits only, at most 20, with no dash or
// underscore. An empty name fails too, so a request without baseAsset is refused.
bool plain_asset(std::string_view s) {
    if (s.empty() || s.size() > 20) return false;
    for (unsigned char ch : s)
        if (!std::isalnum(ch)) return false;
    return true;
}

// Wraps the rows as {"KuCoin": rows}, the form the "multi" routes return.
json::object by_provider(json::value rows) {
    return json::object{{kProvider, std::move(rows)}};
}

}  // namespace

std::expected<void, std::string> register_exchange_endpoints(server::Router& router, Services& s) {
    // The handlers capture this pointer by value, so the Area lives as long as the router keeps
    // them.
    auto area = std::make_shared<Area>(s);
    using server::Access;
    auto add = [&](verb v, std::string route, server::Handler h) {
        return router.add(v, std::move(route), Access::Token, std::move(h));
    };
    // Shared by the three routes that load rows. The kind is copied into the job as a string
    // before the await, because the view may point at a caller's temporary or local text.
    auto rows_of = [area](std::string_view kind_text, bool grouped) -> awaitable<Response> {
        const auto job = [kind = std::string(kind_text), grouped](Connector& c,
                                                                  const ConnectorConfig& cfg) {
            auto rows = load_rows(c, cfg, kind);
            // A fault is passed on unwrapped; only successful rows are grouped under the
            // exchange's name.
            if (!rows || !grouped) return rows;
            return Loaded(by_provider(std::move(*rows)));
        };
        co_return co_await area->with_connection(job);
    };
    std::expected<void, std::string> r;
    // The whole list is built before the loop starts, so each route is tried even when an earlier
    // one failed. If several fail, the error of the last one is returned.
    for (auto step : {
             add(verb::get, "/api/crypto/CryptoExchangeHealth",
                 [area](Request&) { return area->health(); }),
             add(verb::get, "/api/crypto/multi/LoadPositions",
                 [rows_of](Request& req) -> awaitable<Response> {
                     auto kind = kind_of(req);
                     if (!kind) co_return kind.error();
                     co_return co_await rows_of(*kind, true);
                 }),
             add(verb::get, "/api/crypto/LoadSpotData",
                 [rows_of](Request&) -> awaitable<Response> {
                     co_return co_await rows_of("spot", false);
                 }),
             add(verb::get, "/api/crypto/LoadFuturesData",
                 [rows_of](Request&) -> awaitable<Response> {
                     co_return co_await rows_of("futures", false);
                 }),
             add(verb::post, "/api/crypto/SynchronizePortfolioVolume",
                 [area](Request& req) { return area->synchronize_volumes(req); }),
             add(verb::get, "/api/crypto/multi/LoadBalances",
                 [area](Request&) -> awaitable<Response> {
                     const auto job = [](Connector& c, const ConnectorConfig& cfg) {
                         auto stats = load_balances(c, cfg);
                         if (!stats) return stats;
                         return Loaded(by_provider(std::move(*stats)));
                     };
                     // The job is a named local because with_connection takes it by reference and
                     // it has to live until the await ends.
                     co_return co_await area->with_connection(job);
                 }),
             add(verb::get, "/api/crypto/KuCoinInstruments",
                 [area](Request& req) -> awaitable<Response> {
                     auto it = req.query.find("baseAsset");
                     const std::string base = it == req.query.end() ? std::string() : it->second;
                     if (!plain_asset(base))
                         co_return server::problem(status::bad_request,
                                                   "Name the base asset in letters and digits.",
                                                   "exchange.bad_asset");
                     const auto job = [base](Connector& c, const ConnectorConfig& cfg) {
                         return load_instruments(c, cfg, base);
                     };
                     // Passing false allows a connection without keys, so instruments can be
                     // listed before any are set. The addresses are still required.
                     co_return co_await area->with_connection(job, false);
                 }),
             add(verb::post, "/api/crypto/ReducePosition",
                 [area](Request& req) -> awaitable<Response> {
                     auto reduce = parse_reduce_futures(req.query);
                     if (!reduce) co_return refusal_problem(reduce.error());
                     // The parsed order is copied into the job, since the job itself is copied
                     // again onto the pool thread.
                     const auto job = [r = *reduce](Connector& c, const ConnectorConfig& cfg) {
                         return reduce_futures(c, cfg, r);
                     };
                     co_return co_await area->with_connection(job);
                 }),
             add(verb::post, "/api/crypto/ReduceSpotPosition",
                 [area](Request& req) -> awaitable<Response> {
                     auto reduce = parse_reduce_spot(req.query);
                     if (!reduce) co_return refusal_problem(reduce.error());
                     const auto job = [r = *reduce](Connector& c, const ConnectorConfig& cfg) {
                         return reduce_spot(c, cfg, r);
                     };
                     co_return co_await area->with_connection(job);
                 }),
             add(verb::post, "/api/crypto/PlaceOrder",
                 [area](Request& req) -> awaitable<Response> {
                     auto body = server::parse_object_body(req);
                     if (!body) co_return body.error();
                     // The order is checked before the connection is, so a malformed order gets
                     // its own refusal even when no vault is open.
                     auto order = parse_order_request(*body);
                     if (!order) co_return refusal_problem(order.error());
                     const auto job = [r = *order](Connector& c, const ConnectorConfig& cfg) {
                         return place_order(c, cfg, r);
                     };
                     co_return co_await area->with_connection(job);
                 }),
             add(verb::post, "/api/crypto/ModifyOrderPrice",
                 [area](Request& req) -> awaitable<Response> {
                     auto id = parse_order_id(req.query);
                     if (!id) co_return refusal_problem(id.error());
                     auto it = req.query.find("newPrice");
                     auto price = it == req.query.end() ? std::nullopt : Decimal::parse(it->second);
                     // A missing, unreadable, zero or negative price gets the same refusal, before
                     // the exchange is asked about the order.
                     if (!price || price->is_zero() || price->is_negative())
                         co_return server::problem(status::bad_request,
                                                   "Price must be greater than zero",
                                                   "exchange.price_zero");
                     const auto job = [id = *id, p = *price](Connector& c,
                                                             const ConnectorConfig& cfg) {
                         return move_order(c, cfg, id, p);
                     };
                     co_return co_await area->with_connection(job);
                 }),
             add(verb::post, "/api/crypto/CloseLimitOrder",
                 [area](Request& req) -> awaitable<Response> {
                     auto id = parse_order_id(req.query);
                     if (!id) co_return refusal_problem(id.error());
                     const auto job = [id = *id](Connector& c, const ConnectorConfig& cfg) {
                         return cancel_order(c, cfg, id);
                     };
                     co_return co_await area->with_connection(job);
                 }),
         })
        if (!step) r = step;
    return r;
}

}  // namespace brevant::engine::exchange
