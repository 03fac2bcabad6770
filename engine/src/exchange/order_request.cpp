/*
 * Turns the JSON of an order dialog into an order body and the path it is posted to, or into a
 * refusal with a sentence, a code and parameters. parse_order_request settles what can be judged
 * from the input alone; build_spot_order or build_futures_order then takes its result with the
 * instrument's rules and the last price. Both builders first run check_levels and then round the
 * size down. They rely on the parser's promise that a limit or stop order has a price, which they
 * read without testing.
 */
#include "exchange/order_request.hpp"

#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <cctype>

#include "exchange/kucoin_answers.hpp"

namespace brevant::engine::exchange {

namespace json = boost::json;
using wallets::Decimal;

namespace {

// A missing key and a value that is not text both give an empty string, which matches none of the
// allowed words, so the caller's own check refuses them.
std::string lower_text(const json::object& body, std::string_view key) {
    const auto* v = body.if_contains(key);
    if (!v || !v->is_string()) return {};
    std::string out(v->get_string());
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A positive number, as JSON number or text; absent, null, zero and below read as none.
std::optional<Decimal> positive(const json::object& body, std::string_view key) {
    auto d = decimal_of(body.if_contains(key));
    if (!d || d->is_zero() || d->is_negative()) return std::nullopt;
    return d;
}

// The params repeat the values embedded in the sentence, so a message can be rebuilt from the code
// alone.
Refusal refuse(std::string sentence, std::string code, json::object params = {}) {
    return Refusal{std::move(sentence), std::move(code), std::move(params)};
}

// Levels on the right side of the entry, and a limit or stop on the right side of the market.
std::optional<Refusal> check_levels(const OrderRequest& r, const Decimal& entry,
                                    const Decimal& last) {
    // The parser lets through only buy and sell, so not buy means sell. A level equal to the entry
    // is refused too: a buy at 100 may have a stop loss of 95 and a take profit of 110, a sell at
    // 100 the reverse.
    const bool buy = r.side == "buy";
    if (r.stop_loss) {
        const int c = r.stop_loss->compare(entry);
        if (buy && c >= 0)
            return refuse("Stop loss must be below the entry price", "exchange.sl_below");
        if (!buy && c <= 0)
            return refuse("Stop loss must be above the entry price", "exchange.sl_above");
    }
    if (r.take_profit) {
        const int c = r.take_profit->compare(entry);
        if (buy && c <= 0)
            return refuse("Take profit must be above the entry price", "exchange.tp_above");
        if (!buy && c >= 0)
            return refuse("Take profit must be below the entry price", "exchange.tp_below");
    }
    // A market order has no price to compare, and a zero last price gives nothing to compare with.
    // This return must stay ahead of the next line, which reads the price unchecked.
    if (r.kind == "market" || last.is_zero()) return std::nullopt;
    const int c = r.price->compare(last);
    json::object params{{"price", last.text()}};
    // A limit on the wrong side fills at once, a stop on the wrong side triggers at once.
    if (r.kind == "limit" && buy && c > 0)
        return refuse(
            fmt::format("A buy limit must be at or below the market price ({}).", last.text()),
            "exchange.buy_limit_side", params);
    if (r.kind == "limit" && !buy && c < 0)
        return refuse(
            fmt::format("A sell limit must be at or above the market price ({}).", last.text()),
            "exchange.sell_limit_side", params);
    // Equality is treated differently from the limit checks: a limit exactly at the market price
    // passes, a stop there is refused because it would already be triggered.
    if (r.kind == "stop" && buy && c <= 0)
        return refuse(fmt::format("A buy stop must be above the market price ({}).", last.text()),
                      "exchange.buy_stop_side", params);
    if (r.kind == "stop" && !buy && c >= 0)
        return refuse(fmt::format("A sell stop must be below the market price ({}).", last.text()),
                      "exchange.sell_stop_side", params);
    return std::nullopt;
}

// Rounds down to a multiple of the tick, so 100.07 with a tick of 0.05 becomes 100.05. Without a
// positive tick, or when the rounding yields nothing, the price goes out as given.
std::string price_text(const Decimal& price, const Decimal& tick) {
    if (tick.is_zero() || tick.is_negative()) return price.text();
    auto floored = floor_to_increment(price, tick);
    return floored ? floored->text() : price.text();
}

}  // namespace

// Checks run in a fixed order and the first failure is the one reported. Text choices are accepted
// in any letter case.
std::expected<OrderRequest, Refusal> parse_order_request(const json::object& body) {
    OrderRequest r;
    const auto market = lower_text(body, "Market");
    if (market != "spot" && market != "futures")
        return std::unexpected(
            refuse("The market must be spot or futures.", "exchange.bad_market"));
    r.market = market == "spot" ? Market::Spot : Market::Futures;
    const auto* symbol = body.if_contains("Symbol");
    if (symbol && symbol->is_string()) {
        // Trimmed and upper-cased, so " btc-usdt " is kept as "BTC-USDT".
        std::string s(symbol->get_string());
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        r.symbol = s;
    }
    // Covers a symbol that is absent, not text, or blank after trimming.
    if (r.symbol.empty())
        return std::unexpected(refuse("Symbol is required", "exchange.symbol_required"));
    // Borrows the symbol check of the reduce action for both markets. Quantity and parts are fixed
    // at 1, so the symbol is the only input that varies; the parsed result is dropped and just its
    // refusal is used.
    auto checked =
        parse_reduce_futures({{"symbol", r.symbol}, {"currentQuantity", "1"}, {"parts", "1"}});
    if (!checked) return std::unexpected(checked.error());
    r.side = lower_text(body, "Side");
    if (r.side != "buy" && r.side != "sell")
        return std::unexpected(refuse("The side must be buy or sell.", "exchange.bad_side"));
    r.kind = lower_text(body, "Kind");
    if (r.kind != "limit" && r.kind != "stop" && r.kind != "market")
        return std::unexpected(
            refuse("The order type must be limit, stop or market.", "exchange.bad_order_kind"));
    auto quantity = positive(body, "Quantity");
    if (!quantity)
        return std::unexpected(refuse("Volume must be greater than zero", "exchange.volume_zero"));
    r.quantity = *quantity;
    // A price sent with a market order is ignored and stays empty; the builders take the last
    // price as entry instead.
    if (r.kind != "market") {
        r.price = positive(body, "Price");
        if (!r.price)
            return std::unexpected(
                refuse("Price must be greater than zero", "exchange.price_zero"));
    }
    r.stop_loss = positive(body, "StopLoss");
    r.take_profit = positive(body, "TakeProfit");
    if (r.market == Market::Futures) {
        // An absent or null leverage keeps the default of 1, and a spot order ignores the field
        // altogether.
        if (const auto* lev = body.if_contains("Leverage"); lev && !lev->is_null()) {
            auto d = decimal_of(lev);
            // A number is whole when rounding to no decimals leaves it unchanged: 10 passes, 2.5
            // does not. The range is checked before the conversion to int, which therefore cannot
            // overflow.
            if (!d || d->rounded(0).compare(*d) != 0 || d->compare(Decimal::from_int(1)) < 0 ||
                d->compare(Decimal::from_int(kMaxLeverage)) > 0)
                return std::unexpected(refuse(
                    fmt::format("The leverage must be a whole number from 1 to {}.", kMaxLeverage),
                    "exchange.leverage_range", {{"max", kMaxLeverage}}));
            r.leverage = std::stoi(d->text());
        }
        // The futures builder attaches the levels only as a pair, so a single one would be lost
        // without notice. Stop orders are exempt because their levels are dropped anyway and
        // reported through levels_dropped.
        if (r.kind != "stop" && r.stop_loss.has_value() != r.take_profit.has_value())
            return std::unexpected(
                refuse("Set both stop loss and take profit, or neither", "exchange.sl_tp_pair"));
    }
    // A value that is not a boolean leaves the default, cross margin, in place.
    if (const auto* cross = body.if_contains("CrossMargin"); cross && cross->is_bool())
        r.cross_margin = cross->get_bool();
    return r;
}

std::expected<BuiltOrder, Refusal> build_spot_order(const OrderRequest& r, const SpotRules& rules,
                                                    const Decimal& last) {
    const Decimal entry = r.kind == "market" ? last : *r.price;
    if (auto bad = check_levels(r, entry, last)) return std::unexpected(*bad);
    // The minimum is compared with the rounded size, since that is what gets sent. With an
    // increment of 0.001 and a minimum of 0.002, a quantity of 0.0019 rounds to 0.001 and is
    // refused.
    auto size = floor_to_increment(r.quantity, rules.base_increment);
    if (!size || size->is_zero() || size->compare(rules.base_min) < 0)
        return std::unexpected(
            refuse(fmt::format("The volume is below the exchange's minimum order size of {}.",
                               rules.base_min.text()),
                   "exchange.volume_below_minimum", {{"minimum", rules.base_min.text()}}));
    BuiltOrder out;
    // Spot orders carry no levels here, so the flag tells the caller that the ones given were left
    // out.
    out.levels_dropped = r.stop_loss || r.take_profit;
    out.order = json::object{{"side", r.side}, {"symbol", r.symbol}, {"size", size->text()}};
    if (r.kind == "limit") {
        out.path = "/api/v1/orders";
        out.order["type"] = "limit";
        out.order["price"] = price_text(*r.price, rules.price_increment);
    } else if (r.kind == "market") {
        out.path = "/api/v1/orders";
        out.order["type"] = "market";
    } else {
        out.path = "/api/v1/stop-order";
        out.order["type"] = "market";
        // The word sets the trigger direction: entry fires on a rise to the stop price, loss on a
        // fall. check_levels has already put a buy stop above the market and a sell stop below it.
        out.order["stop"] = r.side == "buy" ? "entry" : "loss";
        out.order["stopPrice"] = price_text(*r.price, rules.price_increment);
    }
    return out;
}

std::expected<BuiltOrder, Refusal> build_futures_order(const OrderRequest& r,
                                                       const FuturesRules& rules,
                                                       const Decimal& last) {
    const Decimal entry = r.kind == "market" ? last : *r.price;
    if (auto bad = check_levels(r, entry, last)) return std::unexpected(*bad);
    // The sign only marks an inverse contract; the division below needs the magnitude.
    const Decimal multiplier =
        rules.multiplier.is_negative() ? Decimal() - rules.multiplier : rules.multiplier;
    // Contracts are whole, so a lot below 1, zero included, counts as 1.
    const Decimal lot =
        rules.lot_size.compare(Decimal::from_int(1)) > 0 ? rules.lot_size : Decimal::from_int(1);
    // Must come before the division below.
    if (multiplier.is_zero())
        return std::unexpected(refuse("The contract names no size.", "exchange.no_multiplier"));
    // Inverse contracts are sized in the quote currency.
    const Decimal amount = rules.inverse ? r.quantity * entry : r.quantity;
    // With a multiplier of 0.001, a quantity of 0.0257 is 25.7 contracts and floors to 25 for a
    // lot of 1. An inverse contract of magnitude 1 with quantity 0.5 at 60000 gives 30000.
    auto contracts = amount.divided(multiplier, 9);
    auto size = contracts ? floor_to_increment(*contracts, lot) : std::nullopt;
    if (!size || size->is_zero())
        return std::unexpected(refuse("Volume is below the minimum order size after rounding.",
                                      "exchange.volume_below_contract"));
    BuiltOrder out;
    // The size is parsed back so that it goes out as a JSON number, while the leverage is sent as
    // text.
    out.order = json::object{{"side", r.side},
                             {"symbol", r.symbol},
                             {"size", json::parse(size->text())},
                             {"leverage", std::to_string(r.leverage)},
                             {"marginMode", r.cross_margin ? "CROSS" : "ISOLATED"}};
    out.path = "/api/v1/orders";
    if (r.kind == "market") {
        out.order["type"] = "market";
    } else if (r.kind == "limit") {
        out.order["type"] = "limit";
        out.order["price"] = price_text(*r.price, rules.tick_size);
    } else {
        out.order["type"] = "market";
        out.order["stop"] = r.side == "buy" ? "up" : "down";
        out.order["stopPrice"] = price_text(*r.price, rules.tick_size);
        out.order["stopPriceType"] = "TP";
        out.levels_dropped = r.stop_loss || r.take_profit;
    }
    if (r.kind != "stop" && r.stop_loss && r.take_profit) {
        // Take profit and stop loss ride along with the order on the exchange's own endpoint.
        out.path = "/api/v1/st-orders";
        const bool buy = r.side == "buy";
        // The triggers are named by price direction, not by purpose, so the sides swap. A buy at
        // 100 with profit 110 and loss 95 sends up 110 and down 95; a sell with profit 90 and loss
        // 105 sends up 105 and down 90.
        out.order["triggerStopUpPrice"] =
            price_text(buy ? *r.take_profit : *r.stop_loss, rules.tick_size);
        out.order["triggerStopDownPrice"] =
            price_text(buy ? *r.stop_loss : *r.take_profit, rules.tick_size);
        out.order["stopPriceType"] = "TP";
    }
    return out;
}

}  // namespace brevant::engine::exchange
