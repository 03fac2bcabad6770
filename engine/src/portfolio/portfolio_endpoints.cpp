/*
 * Answers the portfolio's HTTP requests: the coins with price, value and share, a plain-text
 * summary, price changes and z-scores over an interval, and the rebalance settings. A handler
 * opens the vault, loads what it needs through the store, lets the helpers compute and replies
 * with JSON or a problem response. The coin list and the summary both go through price_coins, so
 * they value a holding the same way. Nothing is cached between requests.
 */
#include "portfolio/portfolio_endpoints.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <map>

#include "entities/request_support.hpp"
#include "log/log.hpp"
#include "portfolio/coin_value.hpp"
#include "portfolio/portfolio_store.hpp"

namespace brevant::engine::portfolio {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::string_view kBase = "/api/crypto/";
// The coins every z-score is measured against.
constexpr std::string_view kBaseScoreSymbol = "BTC";
constexpr std::string_view kAlterScoreSymbol = "ETH";

// The cause goes to the log only; the client gets a fixed text and code.
Response read_failure(const std::string& error) {
    log::error("[Portfolio] The vault could not be read: {}", error);
    return server::problem(status::internal_server_error, "The vault could not be read.",
                           "vault.read_failed");
}

// Passes the stored text on unchanged instead of converting it to a number, so no digit is lost.
// Text that does not parse as a decimal becomes null.
json::value decimal_or_null(const std::string& text) {
    if (!spending::parse_decimal(text)) return nullptr;
    return json::string(text);
}

json::value number_or_null(const std::optional<double>& v) {
    if (!v) return nullptr;
    return *v;
}

// One holding with the price chosen for it. `row` points into the vector given to price_coins,
// which must stay alive and unchanged as long as this is used.
struct PricedCoin {
    const CoinRow* row = nullptr;
    std::string price{};         // decimal text, or empty when none is known
    std::string price_source{};  // "own", "rates" or ""
    std::optional<spending::Units> value{};
};

// Picks a price per row: the coin's own price wins when it parses, then the stored rate, otherwise
// none. A coin can have a price and still no value, when its volume does not parse or the product
// exceeds the money limit.
std::vector<PricedCoin> price_coins(const std::vector<CoinRow>& rows) {
    std::vector<PricedCoin> out;
    for (const auto& r : rows) {
        PricedCoin c{.row = &r};
        if (spending::parse_decimal(r.own_price)) {
            c.price = r.own_price;
            c.price_source = "own";
        } else if (spending::parse_decimal(r.rate)) {
            c.price = r.rate;
            c.price_source = "rates";
        }
        if (!c.price.empty()) c.value = coin_value(r.volume, c.price);
        out.push_back(std::move(c));
    }
    return out;
}

// `total` is the sum of the positive values in the whole list, so the caller has to finish adding
// up before it builds the first coin.
json::object coin_json(const PricedCoin& c, spending::Units total) {
    const auto& r = *c.row;
    json::object o;
    o["Id"] = r.id;
    o["Type"] = r.type;
    o["SymbolId"] = r.symbol_id;
    o["SymbolName"] = r.symbol_name;
    o["SymbolNetworkType"] = r.network_type;
    o["MetaSymbolId"] = r.meta_symbol_id;
    o["MetaSymbolName"] = r.meta_symbol_name;
    o["MetaSymbolC1"] = r.meta_symbol_c1;
    o["MetaSymbolTyp"] = r.meta_symbol_typ;
    o["MetaSymbolBaseScoreSymbol"] = kBaseScoreSymbol;
    o["MetaSymbolAlterScoreSymbol"] = kAlterScoreSymbol;
    o["AccountId"] = r.account_id;
    o["AccountDescription"] = r.account_description;
    o["CurrentVolume"] = decimal_or_null(r.volume);
    o["CurrentPrice"] = c.price.empty() ? json::value(nullptr) : json::value(json::string(c.price));
    o["PriceSource"] = c.price_source;
    // Only a price from the stored rates has a time; for an own price or none this is empty text.
    o["PriceTime"] = c.price_source == "rates" ? r.rate_time : std::string();
    o["CurrentValue"] = c.value ? json::value(json::string(spending::format_money(*c.value)))
                                : json::value(nullptr);
    // Null when the coin has no value or the total is zero. A coin worth 250 in a total of 1000
    // gives 25.
    o["CurrentPercent"] = c.value ? number_or_null(share_percent(*c.value, total)) : nullptr;
    o["TargetPercent"] = decimal_or_null(r.target_percent);
    o["WalletAddress"] = r.wallet_address;
    o["Retired"] = r.retired;
    o["LastSync"] = r.last_sync;
    return o;
}

// A missing or empty parameter means 1 day. Otherwise the whole text must be an allowed number:
// "7" gives 7, while "7d" leaves a character unread and is refused, as is a number valid_interval
// rejects.
std::optional<int> interval_query(const Request& req) {
    const auto it = req.query.find("intervalDays");
    if (it == req.query.end() || it->second.empty()) return 1;
    int days = 0;
    const auto* end = it->second.data() + it->second.size();
    auto [p, ec] = std::from_chars(it->second.data(), end, days);
    if (ec != std::errc{} || p != end || !valid_interval(days)) return std::nullopt;
    return days;
}

using Closes = std::vector<DailyClose>;

// Closes of the first of `names` with history, read once per request for the same names.
std::expected<const Closes*, std::string> closes_of(vault::Database& db,
                                                    std::map<std::string, Closes>& cache,
                                                    const std::vector<std::string>& names) {
    // Each name ends with a line break, so the lists {"AB", "C"} and {"ABC"} get different keys.
    std::string key;
    for (const auto& n : names) key += n + '\n';
    if (auto it = cache.find(key); it != cache.end()) return &it->second;
    auto closes = load_daily_closes(db, names);
    if (!closes) return std::unexpected(closes.error());
    // Entries of a std::map keep their address when others are added, so pointers handed out
    // earlier stay valid as the cache grows. price_differences relies on this for its two
    // references. A failed read is not cached.
    return &cache.emplace(key, std::move(*closes)).first->second;
}

// Compares each coin's daily closes with those of the two reference coins. The references are
// loaded first and kept for the whole loop; a failed read of any history fails the whole answer
// instead of returning part of it.
std::expected<json::array, std::string> price_differences(vault::Database& db, int days,
                                                          bool show_retired) {
    auto rows = load_coins(db, show_retired);
    if (!rows) return std::unexpected(rows.error());
    std::map<std::string, Closes> cache;
    // A reference coin may go by several symbols, so its names are looked up first and the first
    // one with history supplies the closes. The portfolio's coins below use just their own symbol.
    auto reference = [&](std::string_view coin) -> std::expected<const Closes*, std::string> {
        auto names = symbols_of_coin(db, std::string(coin));
        if (!names) return std::unexpected(names.error());
        return closes_of(db, cache, *names);
    };
    auto base = reference(kBaseScoreSymbol);
    if (!base) return std::unexpected(base.error());
    auto alter = reference(kAlterScoreSymbol);
    if (!alter) return std::unexpected(alter.error());

    json::array out;
    for (const auto& c : *rows) {
        auto closes = closes_of(db, cache, {c.symbol_name});
        if (!closes) return std::unexpected(closes.error());
        const auto& own = **closes;
        const auto pd = price_difference(own, days);
        // A coin without a price difference for this interval is left out of the answer, not
        // listed with null.
        if (!pd) continue;
        json::object o;
        o["Id"] = c.id;
        o["PriceDifference"] = *pd;
        // The change of price per coin, in 1e-8 units, times the volume held now. With 2 coins and
        // a change of 150000000, which is 1.5, the difference is 3. Earlier changes of volume play
        // no part.
        const auto change = close_change(own, days);
        const auto value = change ? value_change(c.volume, *change) : std::nullopt;
        o["TotalValueDifference"] =
            value ? json::value(json::string(spending::format_money(*value))) : nullptr;
        // A coin is not scored against itself, so that field is null, but each reference is still
        // scored against the other. The match is on the meta symbol, so it covers a reference coin
        // held under another symbol name as well.
        const bool is_base = c.meta_symbol_name == kBaseScoreSymbol;
        const bool is_alter = c.meta_symbol_name == kAlterScoreSymbol;
        o["Score"] = is_base ? nullptr : number_or_null(relative_z_score(own, **base, days));
        o["ZScoreAlter"] =
            is_alter ? nullptr : number_or_null(relative_z_score(own, **alter, days));
        out.push_back(std::move(o));
    }
    return out;
}

// Any type other than 1 and 2 counts as entered by hand.
const char* kind_name(int type) {
    return type == 2 ? "cold wallet" : type == 1 ? "exchange" : "by hand";
}

// The holdings as plain text for pasting into an AI chat: one line per coin with its value, share,
// target and where it is held.
std::string portfolio_summary(const std::vector<PricedCoin>& coins) {
    // Without holdings the summary is empty text, with no heading.
    if (coins.empty()) return {};
    spending::Units total = 0;
    // Only positive values count, the same rule as in GetAllPortfolio, so both work out shares
    // from a total formed in the same way.
    for (const auto& c : coins)
        if (c.value && *c.value > 0) total += *c.value;
    struct Group {
        spending::Units value = 0;
        double percent = 0, target = 0;
        bool unpriced = false;
        std::vector<std::string> holdings{};
    };
    // A vector instead of a map, so the coins appear in the order in which they were loaded.
    // Holdings with the same meta symbol name fall into one group.
    std::vector<std::pair<std::string, Group>> groups;
    for (const auto& c : coins) {
        const auto& name = c.row->meta_symbol_name;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return g.first == name; });
        if (it == groups.end()) it = groups.insert(groups.end(), {name, Group{}});
        auto& g = it->second;
        if (c.value) g.value += *c.value;
        // One holding without a value marks the whole group, because the sum printed for it is
        // then incomplete.
        g.unpriced = g.unpriced || !c.value;
        // Targets of holdings in the same group add up. The text 12.5 is 125 at scale 1, so 125 /
        // 10 is added; a double will do, as the sum is only printed with two decimals.
        if (const auto t = spending::parse_decimal(c.row->target_percent))
            g.target += static_cast<double>(t->digits) / std::pow(10.0, t->scale);
        std::string where = kind_name(c.row->type);
        if (!c.row->account_description.empty()) where += ", " + c.row->account_description;
        g.holdings.push_back(fmt::format("{} {} ({})", c.row->volume, c.row->symbol_name, where));
    }
    std::string out = "BREVANT PORTFOLIO SUMMARY\n";
    out += fmt::format("Total value: {} USD\n", spending::format_money(total));
    out += "Coin | Value USD | Share | Target | Holdings\n";
    out += std::string(60, '-') + "\n";
    for (const auto& [name, g] : groups) {
        // A group whose sum is negative shows a share of 0.00% while its value is printed with the
        // sign. When no holding has a positive value the total is 0 and the share reads n/a.
        const auto share = share_percent(std::max<spending::Units>(g.value, 0), total);
        std::string holdings;
        for (const auto& h : g.holdings) holdings += (holdings.empty() ? "" : "; ") + h;
        out += fmt::format("{} | {}{} | {} | {} | {}\n", name, spending::format_money(g.value),
                           g.unpriced ? " (some without a price)" : "",
                           share ? fmt::format("{:.2f}%", *share) : std::string("n/a"),
                           g.target > 0 ? fmt::format("{:.2f}%", g.target) : std::string("none"),
                           holdings);
    }
    return out;
}

}  // namespace

// Adds the routes one by one and returns the first error, leaving the later ones unregistered. The
// handlers keep a reference to Services, which must therefore outlive the router. Each route asks
// for token access.
std::expected<void, std::string> register_portfolio_endpoints(server::Router& router, Services& s) {
    auto path = [](std::string_view tail) { return std::string(kBase) + std::string(tail); };
    auto add = [&](verb method, std::string_view tail, server::Handler handler) {
        return router.add(method, path(tail), server::Access::Token, std::move(handler));
    };

    if (auto r = add(verb::get, "GetAllPortfolio",
                     [&s](Request& req) -> awaitable<Response> {
                         auto db = entities::open_db(s);
                         if (!db) co_return db.error();
                         auto rows = load_coins(**db, entities::query_flag(req, "showRetired"));
                         if (!rows) co_return read_failure(rows.error());
                         // Points into `rows`, so both have to live until the response is built.
                         const auto priced = price_coins(*rows);
                         spending::Units total = 0;
                         for (const auto& c : priced)
                             if (c.value && *c.value > 0) total += *c.value;
                         json::array out;
                         for (const auto& c : priced) out.push_back(coin_json(c, total));
                         co_return server::json_response(out);
                     });
        !r)
        return r;

    if (auto r = add(verb::get, "PortfolioSummary",
                     [&s](Request&) -> awaitable<Response> {
                         auto db = entities::open_db(s);
                         if (!db) co_return db.error();
                         // Retired coins are left out here, whereas GetAllPortfolio lets the
                         // caller ask for them.
                         auto rows = load_coins(**db, false);
                         if (!rows) co_return read_failure(rows.error());
                         co_return server::json_response(
                             json::object{{"Summary", portfolio_summary(price_coins(*rows))}});
                     });
        !r)
        return r;

    if (auto r = add(verb::get, "PriceDifferences",
                     [&s](Request& req) -> awaitable<Response> {
                         auto db = entities::open_db(s);
                         if (!db) co_return db.error();
                         // The interval is checked before any coin is read, so a wrong one costs
                         // no query of the price history.
                         const auto days = interval_query(req);
                         if (!days)
                             co_return server::problem(status::bad_request,
                                                       "Choose an interval of 1, 7, 30 or 90 days.",
                                                       "portfolio.interval");
                         auto data = price_differences(**db, *days,
                                                       entities::query_flag(req, "showRetired"));
                         if (!data) co_return read_failure(data.error());
                         co_return server::json_response(
                             json::object{{"IntervalDays", *days}, {"Data", std::move(*data)}});
                     });
        !r)
        return r;

    if (auto r = add(verb::get, "RebalanceSettings",
                     [&s](Request&) -> awaitable<Response> {
                         auto db = entities::open_db(s);
                         if (!db) co_return db.error();
                         auto settings = load_settings(**db);
                         if (!settings) co_return read_failure(settings.error());
                         co_return server::json_response(to_json(*settings));
                     });
        !r)
        return r;

    if (auto r = add(verb::post, "RebalanceSettings",
                     [&s](Request& req) -> awaitable<Response> {
                         // The right to write is checked first, before the vault is opened or the
                         // body is parsed.
                         if (auto refused = entities::refuse_unless(req, entities::Right::Write))
                             co_return *refused;
                         auto db = entities::open_db(s);
                         if (!db) co_return db.error();
                         auto body = server::parse_object_body(req);
                         if (!body) co_return body.error();
                         // The stored settings are loaded first because settings_from_json takes
                         // them along with the body. Nothing is written until the result has
                         // passed both that step and the conflict check, so a refused request
                         // leaves the vault as it was.
                         auto current = load_settings(**db);
                         if (!current) co_return read_failure(current.error());
                         auto next = settings_from_json(*body, *current);
                         if (!next) co_return server::problem(status::bad_request, next.error());
                         if (auto conflict = settings_conflict(*next))
                             co_return server::problem(status::bad_request, *conflict);
                         if (auto saved = save_settings(**db, *next); !saved) {
                             log::error("[Portfolio] The rebalance settings could not be saved: {}",
                                        saved.error());
                             co_return server::problem(status::internal_server_error,
                                                       "The vault could not be written.",
                                                       "vault.write_failed");
                         }
                         log::info("[Portfolio] Rebalance settings saved");
                         // Replies with the settings just saved, without reading them back.
                         co_return server::json_response(to_json(*next));
                     });
        !r)
        return r;

    return {};
}

}  // namespace brevant::engine::portfolio
