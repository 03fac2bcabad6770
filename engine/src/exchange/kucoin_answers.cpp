/*
 * Turns the exchange's JSON answers into the rows and sums shown on screen, with amounts
 * calculated as Decimal and written out as text. unwrap checks the envelope and hands back its
 * data; the row builders read such values and skip entries they cannot use instead of failing.
 * balance_statistics builds on two of the other readers, the spot rows and the USDT quotes.
 * Nothing is kept between calls.
 */
#include "exchange/kucoin_answers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/json/parse.hpp>
#include <cctype>
#include <map>

namespace brevant::engine::exchange {

namespace json = boost::json;
using wallets::Decimal;

namespace {

// Spelled in upper case, because is_stablecoin raises its argument to upper case before comparing.
constexpr std::array<std::string_view, 11> kStablecoins{
    "USDT", "USDC", "USDD", "DAI", "TUSD", "BUSD", "FDUSD", "PYUSD", "USDE", "USD1", "USDG"};

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Strings come back unchecked and numbers as their text, so a code sent as a number compares like
// one sent as a string. A missing key, null or a boolean gives an empty string, which callers
// treat as absent.
std::string text_of(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return {};
    if (v->is_string()) return std::string(v->get_string());
    return number_text(v);
}

// Accepts a bare array or an object that holds the array under "items". The pointer refers into v,
// so v must outlive it.
const json::array* list_of(const json::value& v) {
    if (v.is_array()) return &v.get_array();
    if (v.is_object())
        if (const auto* items = v.get_object().if_contains("items"); items && items->is_array())
            return &items->get_array();
    return nullptr;
}

// Multiplies before dividing so that the two decimals apply to the percentage itself: 1 of 4 is
// 100 / 4, or 25. The zero test must come first, since the quotient is dereferenced unchecked and
// an empty balance has a total of zero.
std::string percent_of(const Decimal& part, const Decimal& whole) {
    if (whole.is_zero()) return "0";
    return (part * Decimal::from_int(100)).divided(whole, 2)->text();
}

}  // namespace

// Success needs a JSON object, the success code and a 2xx status together. A body that does not
// parse leaves the code empty, so a 502 with an HTML page becomes the error code "http 502" with a
// general message.
std::expected<json::value, ExchangeError> unwrap(long http_status, std::string_view body) {
    boost::system::error_code ec;
    auto doc = json::parse(body, ec);
    const auto* o = !ec && doc.is_object() ? &doc.get_object() : nullptr;
    const std::string code = o ? text_of(*o, "code") : std::string();
    if (o && code == kSuccessCode && http_status >= 200 && http_status < 300) {
        const auto* data = o->if_contains("data");
        // Missing data becomes null, which the row builders turn into an empty list.
        return data ? *data : json::value(nullptr);
    }
    std::string message = o ? text_of(*o, "msg") : std::string();
    if (message.empty()) message = fmt::format("The exchange answered HTTP {}.", http_status);
    return std::unexpected(
        ExchangeError{code.empty() ? fmt::format("http {}", http_status) : code, message});
}

// An empty result means there is no usable number. A numeric string keeps its original spelling,
// trailing zeros included, once Decimal has accepted it.
std::string number_text(const json::value* v) {
    if (!v) return {};
    if (v->is_string()) {
        auto d = Decimal::parse(v->get_string());
        return d ? std::string(v->get_string()) : std::string();
    }
    if (v->is_int64()) return std::to_string(v->get_int64());
    if (v->is_uint64()) return std::to_string(v->get_uint64());
    if (v->is_double()) {
        // Goes through Decimal because std::to_string prints six decimals and would turn
        // 0.00000001 into zero.
        auto d = Decimal::from_double(v->get_double());
        return d ? d->text() : std::string();
    }
    return {};
}

std::optional<Decimal> decimal_of(const json::value* v) {
    const auto text = number_text(v);
    return text.empty() ? std::nullopt : Decimal::parse(text);
}

bool is_stablecoin(std::string_view asset) {
    const auto u = upper(asset);
    return std::find(kStablecoins.begin(), kStablecoins.end(), u) != kStablecoins.end();
}

// Adds up the main and trade accounts per currency, so 1.5 BTC in one and 0.5 BTC in the other
// give a single row with 2 lots. Other account types are left out. The map puts the rows in
// currency order.
json::array spot_holding_rows(const json::value& accounts) {
    std::map<std::string, std::pair<Decimal, Decimal>> by_currency;  // balance, available
    if (const auto* list = list_of(accounts))
        for (const auto& item : *list) {
            if (!item.is_object()) continue;
            const auto& a = item.get_object();
            const auto type = text_of(a, "type");
            if (type != "main" && type != "trade") continue;
            const auto currency = text_of(a, "currency");
            auto balance = decimal_of(a.if_contains("balance"));
            if (currency.empty() || !balance) continue;
            // An unreadable available amount counts as zero, whereas an unreadable balance drops
            // the whole entry.
            auto available = decimal_of(a.if_contains("available")).value_or(Decimal());
            auto& sum = by_currency[currency];
            sum.first = sum.first + *balance;
            sum.second = sum.second + available;
        }
    json::array rows;
    for (const auto& [currency, sums] : by_currency) {
        // Tested on the sum, after both accounts have been added.
        if (sums.first.is_zero()) continue;
        rows.push_back(json::object{{"Symbol", currency},
                                    {"Kind", "spot"},
                                    {"OrderType", "BUY"},
                                    {"Type", 0},
                                    {"Role", "RegularTrail"},
                                    {"Lots", sums.first.text()},
                                    {"Value", sums.first.text()},
                                    {"Available", sums.second.text()},
                                    {"Openprice", ""},
                                    {"Profit", ""},
                                    {"Comment", ""}});
    }
    return rows;
}

// Builds OrderType from side, stop and type: a buy limit order with a stop becomes
// "BUY_STOP_LIMIT", a sell market order without one "SELL_MARKET".
json::array order_rows(const json::value& orders, std::string_view kind) {
    json::array rows;
    const auto* list = list_of(orders);
    if (!list) return rows;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        const auto& o = item.get_object();
        const auto side = upper(text_of(o, "side"));
        // The comparison is case-sensitive, and any other type is handled as a market order.
        const bool is_limit = text_of(o, "type") == "limit";
        const bool has_stop = !text_of(o, "stop").empty();
        std::string order_type = side;
        std::string role;
        if (has_stop) {
            order_type += is_limit ? "_STOP_LIMIT" : "_STOP";
            role = is_limit ? "PendingLimitStop" : "PendingStopMarket";
        } else {
            order_type += is_limit ? "_LIMIT" : "_MARKET";
            role = "PendingLimit";
        }
        // Any side other than BUY gets Type 1. A missing marginMode counts as cross margin, and
        // Comment carries the order id.
        json::object row{{"Symbol", text_of(o, "symbol")},
                         {"Kind", kind},
                         {"OrderType", order_type},
                         {"Type", side == "BUY" ? 0 : 1},
                         {"Role", role},
                         {"Openprice", text_of(o, "price")},
                         {"StopLimitPrice", text_of(o, "stopPrice")},
                         {"Lots", text_of(o, "size")},
                         {"Value", text_of(o, "size")},
                         {"Leverage", text_of(o, "leverage")},
                         {"IsCrossMargin", text_of(o, "marginMode") != "ISOLATED"},
                         {"Profit", ""},
                         {"Comment", text_of(o, "id")}};
        rows.push_back(std::move(row));
    }
    return rows;
}

// The sign of currentQty gives the direction: -3 becomes a SELL row with Lots 3 and Value -3.
// Positions with a zero or unreadable quantity are skipped.
json::array futures_position_rows(const json::value& positions) {
    json::array rows;
    const auto* list = list_of(positions);
    if (!list) return rows;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        const auto& p = item.get_object();
        auto qty = decimal_of(p.if_contains("currentQty"));
        if (!qty || qty->is_zero()) continue;
        const bool is_long = !qty->is_negative();
        const Decimal lots = is_long ? *qty : Decimal() - *qty;
        // A boolean crossMode decides; otherwise marginMode does. With neither present the
        // position counts as cross, because an empty text differs from "ISOLATED".
        const auto* cross = p.if_contains("crossMode");
        const bool is_cross =
            cross && cross->is_bool() ? cross->get_bool() : text_of(p, "marginMode") != "ISOLATED";
        rows.push_back(json::object{{"Symbol", text_of(p, "symbol")},
                                    {"Kind", "futures"},
                                    {"OrderType", is_long ? "BUY" : "SELL"},
                                    {"Type", is_long ? 0 : 1},
                                    {"Role", "RegularTrail"},
                                    {"Openprice", text_of(p, "avgEntryPrice")},
                                    {"MarkPrice", text_of(p, "markPrice")},
                                    {"Lots", lots.text()},
                                    {"Value", qty->text()},
                                    {"Leverage", text_of(p, "realLeverage")},
                                    {"IsCrossMargin", is_cross},
                                    {"Profit", text_of(p, "unrealisedPnl")},
                                    {"Comment", ""}});
    }
    return rows;
}

// Keys each quote by the part before the first dash: "BTC-USDT" is stored under "BTC", while
// "ETH-BTC" is skipped. A ticker without a last price is dropped, but a missing changePrice counts
// as no change.
std::map<std::string, UsdtQuote> usdt_quotes(const json::value& tickers) {
    std::map<std::string, UsdtQuote> quotes;
    const json::array* ticker_list = nullptr;
    if (tickers.is_object())
        if (const auto* t = tickers.get_object().if_contains("ticker"); t && t->is_array())
            ticker_list = &t->get_array();
    if (ticker_list)
        for (const auto& item : *ticker_list) {
            if (!item.is_object()) continue;
            const auto& t = item.get_object();
            const auto symbol = text_of(t, "symbol");
            const auto dash = symbol.find('-');
            if (dash == std::string::npos || symbol.substr(dash + 1) != "USDT") continue;
            auto last = decimal_of(t.if_contains("last"));
            if (!last) continue;
            quotes[symbol.substr(0, dash)] =
                UsdtQuote{*last, decimal_of(t.if_contains("changePrice")).value_or(Decimal())};
        }
    return quotes;
}

// Prices each holding in USDT and puts it into one of three sums: stablecoins, bitcoin or the
// rest. With 2 ETH, a last price of 3000 and a change of 50, the row shows 6000.00 and the day's
// gain grows by 100.
json::object balance_statistics(const json::value& accounts, const json::value& tickers,
                                const json::value& futures_overview) {
    const auto quotes = usdt_quotes(tickers);

    Decimal stable, bitcoin, alt, gain;
    json::array deals;
    auto add = [&](const std::string& name, const std::string& asset, const Decimal& amount) {
        std::optional<Decimal> value;
        Decimal change;
        // USDT has no pair against itself, so it counts one to one with no change. Other
        // stablecoins need a quote like any asset and stay unpriced without one.
        if (upper(asset) == "USDT") {
            value = amount;
        } else if (auto q = quotes.find(upper(asset)); q != quotes.end()) {
            value = amount * q->second.last;
            change = amount * q->second.change;
        }
        json::object row{{"Symbol", name}, {"Lots", amount.text()}};
        if (value) {
            // Only the text is rounded. The sums keep the exact value, so displayed rows may
            // differ from the total by a few cents.
            row["Value"] = value->fixed(2);
            gain = gain + change;
            if (is_stablecoin(asset))
                stable = stable + *value;
            else if (upper(asset) == "BTC")
                bitcoin = bitcoin + *value;
            else
                alt = alt + *value;
        } else {
            row["Value"] = nullptr;  // no price against USDT: left out of the sums
        }
        deals.push_back(std::move(row));
    };
    for (const auto& holding : spot_holding_rows(accounts)) {
        const auto& h = holding.get_object();
        const std::string asset(h.at("Symbol").get_string());
        // Reads back the text that spot_holding_rows wrote from a Decimal, which is why the result
        // is dereferenced without a test.
        add(asset, asset, *Decimal::parse(h.at("Lots").get_string()));
    }
    if (futures_overview.is_object()) {
        const auto& f = futures_overview.get_object();
        const auto currency = text_of(f, "currency");
        auto equity = decimal_of(f.if_contains("accountEquity"));
        // Futures equity gets its own row, such as "USDT-futures", but is priced by its plain
        // currency. Negative equity is let through and lowers the sums.
        if (!currency.empty() && equity && !equity->is_zero())
            add(currency + "-futures", currency, *equity);
    }
    // Holds priced assets only, so the percentages are shares of what could be valued.
    const Decimal total = stable + bitcoin + alt;
    return json::object{{"Deals", std::move(deals)},
                        {"TodayGainReal", gain.fixed(2)},
                        {"TodayBalanceReal", total.fixed(2)},
                        {"BalanceStable", stable.fixed(2)},
                        {"BalanceStablePercent", percent_of(stable, total)},
                        {"BalanceBitcoin", bitcoin.fixed(2)},
                        {"BalanceBitcoinPercent", percent_of(bitcoin, total)},
                        {"BalanceAltcoins", alt.fixed(2)},
                        {"BalanceAltcoinsPercent", percent_of(alt, total)}};
}

// Cuts a quantity down to a multiple of the increment. For 0.0157 and 0.001 there are 15.7 steps,
// so the result is 0.015. A quantity below one step gives zero, not nullopt, which callers must
// tell apart from a missing result.
std::optional<Decimal> floor_to_increment(const Decimal& quantity, const Decimal& increment) {
    if (increment.is_zero() || increment.is_negative()) return std::nullopt;
    auto steps = quantity.divided(increment, Decimal::kMaxScale);
    if (!steps) return std::nullopt;
    // Whole steps only, towards zero, so an order never exceeds what is held.
    auto whole = steps->rounded(0);
    // Rounding may move away from zero, and these two lines take that step back: 15.7 rounded to
    // 16 returns to 15, and -15.7 rounded to -16 returns to -15.
    if (whole.compare(*steps) > 0 && !steps->is_negative()) whole = whole - Decimal::from_int(1);
    if (whole.compare(*steps) < 0 && steps->is_negative()) whole = whole + Decimal::from_int(1);
    return whole * increment;
}

}  // namespace brevant::engine::exchange
