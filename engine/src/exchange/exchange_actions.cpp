/*
 * Checks the screens' order parameters and builds the JSON bodies of the orders that shrink a
 * position. The parse functions turn a query into a checked struct or a refusal, stopping at the
 * first problem. The order functions take such a struct together with the size rules of the
 * symbol, divide the quantity by the number of parts and round down to a tradable size. They rely
 * on the parsed ranges, above all on the number of parts being at least one, since it is the
 * divisor.
 */
#include "exchange/exchange_actions.hpp"

#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <cctype>
#include <charconv>

#include "exchange/kucoin_answers.hpp"

namespace brevant::engine::exchange {

namespace json = boost::json;
using wallets::Decimal;

namespace {

// Upper limit of parse_parts, also quoted in its refusal so that sentence and check stay in step.
constexpr int kMaxParts = 10;
constexpr std::size_t kMaxNameLength = 40;
constexpr std::size_t kMaxOrderIdLength = 64;

// An absent parameter and an empty one look the same to the callers.
std::string value_of(const QueryMap& q, const std::string& name) {
    auto it = q.find(name);
    return it == q.end() ? std::string() : it->second;
}

// Names go into the exchange's paths and queries, so only the characters its symbols use.
bool plain_name(std::string_view s, std::size_t longest, bool allow_dot) {
    // The caller sets the length limit and whether a dot is allowed. Characters such as "/", "?",
    // "&" and "%" fail the loop below, so a name cannot change the path or query it is placed in.
    if (s.empty() || s.size() > longest) return false;
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '-' && c != '_' && !(allow_dot && c == '.')) return false;
    return true;
}

std::expected<int, Refusal> parse_parts(const QueryMap& q) {
    const auto text = value_of(q, "parts");
    int parts = 0;
    // from_chars stops at the first character that is no digit, so "2x" parses as 2 and is only
    // caught by comparing ptr with the end of the text.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), parts);
    // One part is the whole position: closing it.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || parts < 1 ||
        parts > kMaxParts)
        return std::unexpected(Refusal{
            fmt::format("The number of parts must be a whole number from 1 to {}.", kMaxParts),
            "exchange.bad_parts",
            {{"max", kMaxParts}}});
    return parts;
}

std::expected<Decimal, Refusal> parse_quantity(const QueryMap& q) {
    auto d = Decimal::parse(value_of(q, "currentQuantity"));
    if (!d)
        return std::unexpected(
            Refusal{"The quantity is not a number.", "exchange.bad_quantity", {}});
    // Zero gets a code of its own, apart from unreadable text. The sign is left alone here:
    // futures use it for the direction, and the spot parser refuses negatives itself.
    if (d->is_zero())
        return std::unexpected(Refusal{"Position quantity is zero", "exchange.zero_quantity", {}});
    return *d;
}

Decimal absolute(const Decimal& d) {
    return d.is_negative() ? Decimal() - d : d;
}

}  // namespace

std::expected<ReduceFutures, Refusal> parse_reduce_futures(const QueryMap& query) {
    ReduceFutures out;
    out.symbol = value_of(query, "symbol");
    if (out.symbol.empty())
        return std::unexpected(Refusal{"Symbol is missing", "exchange.symbol_missing", {}});
    if (!plain_name(out.symbol, kMaxNameLength, true))
        return std::unexpected(Refusal{"The symbol is not valid.", "exchange.bad_symbol", {}});
    auto qty = parse_quantity(query);
    if (!qty) return std::unexpected(qty.error());
    out.quantity = *qty;
    // Only the exact text "false" selects isolated margin; a missing parameter or any other value
    // means cross.
    out.cross_margin = value_of(query, "isCrossMargin") != "false";
    const auto leverage = value_of(query, "leverage");
    // Without a leverage the struct keeps its default of "1". Both limits, 1 and 125, are allowed.
    if (!leverage.empty()) {
        auto l = Decimal::parse(leverage);
        if (!l || l->compare(Decimal::from_int(1)) < 0 || l->compare(Decimal::from_int(125)) > 0)
            return std::unexpected(
                Refusal{"The leverage must be between 1 and 125.", "exchange.bad_leverage", {}});
        // Stores the parsed number's own text rather than the raw input, so the order carries what
        // was checked.
        out.leverage = l->text();
    }
    auto parts = parse_parts(query);
    if (!parts) return std::unexpected(parts.error());
    out.parts = *parts;
    return out;
}

std::expected<ReduceSpot, Refusal> parse_reduce_spot(const QueryMap& query) {
    ReduceSpot out;
    out.asset = value_of(query, "asset");
    if (out.asset.empty())
        return std::unexpected(Refusal{"Symbol is missing", "exchange.symbol_missing", {}});
    // A dash is refused even though plain_name allows it, because "-USDT" is appended to the asset
    // later: "BTC-USDT" would otherwise become "BTC-USDT-USDT".
    if (!plain_name(out.asset, kMaxNameLength, false) || out.asset.find('-') != std::string::npos)
        return std::unexpected(Refusal{"The symbol is not valid.", "exchange.bad_symbol", {}});
    if (is_stablecoin(out.asset))
        return std::unexpected(
            Refusal{"A stablecoin is not reduced against itself.", "exchange.stablecoin", {}});
    auto qty = parse_quantity(query);
    if (!qty) return std::unexpected(qty.error());
    // A spot holding has no short side, so a negative quantity is refused instead of being turned
    // into a buy.
    if (qty->is_negative())
        return std::unexpected(
            Refusal{"The quantity is not a number.", "exchange.bad_quantity", {}});
    out.quantity = *qty;
    auto parts = parse_parts(query);
    if (!parts) return std::unexpected(parts.error());
    out.parts = *parts;
    return out;
}

std::expected<std::string, Refusal> parse_order_id(const QueryMap& query) {
    const auto id = value_of(query, "orderId");
    if (id.empty())
        return std::unexpected(Refusal{"Order ID is missing", "exchange.order_id_missing", {}});
    if (!plain_name(id, kMaxOrderIdLength, false))
        return std::unexpected(Refusal{"The order ID is not valid.", "exchange.bad_order_id", {}});
    return id;
}

std::expected<json::object, Refusal> futures_reduce_order(const ReduceFutures& reduce,
                                                          const Decimal& lot_size) {
    // The size is worked out without its sign, which only decides the side. A position of -10 lots
    // in 3 parts gives 3.33..., rounded down to 3 with a lot size of 1, and the order is a buy of
    // 3.
    const auto part = absolute(reduce.quantity).divided(Decimal::from_int(reduce.parts), 12);
    auto size = part ? floor_to_increment(*part, lot_size) : std::nullopt;
    // Rounding down can leave nothing: 2 lots in 3 parts come to less than one lot and are
    // refused.
    if (!size || size->is_zero())
        return std::unexpected(
            Refusal{fmt::format("The position is too small to reduce by 1/{}.", reduce.parts),
                    "exchange.too_small",
                    {{"parts", reduce.parts}}});
    // Reducing goes against the position, so a short is bought back and a long is sold. The
    // reduce-only flag keeps the order from opening a position the other way.
    return json::object{{"side", reduce.quantity.is_negative() ? "buy" : "sell"},
                        {"symbol", reduce.symbol},
                        {"type", "market"},
                        {"size", json::parse(size->text())},
                        {"leverage", reduce.leverage},
                        {"reduceOnly", true},
                        {"marginMode", reduce.cross_margin ? "CROSS" : "ISOLATED"}};
}

std::expected<json::object, Refusal> spot_reduce_order(const ReduceSpot& reduce,
                                                       const Decimal& increment,
                                                       const Decimal& min_size) {
    // A holding of 1 in 3 parts with an increment of 0.01 gives 0.33. With a single part the whole
    // holding is sold except what lies below one increment.
    const auto part = reduce.quantity.divided(Decimal::from_int(reduce.parts), Decimal::kMaxScale);
    auto size = part ? floor_to_increment(*part, increment) : std::nullopt;
    // The minimum is compared after rounding, because the rounded size is what would be sent. A
    // size equal to the minimum passes, and a zero size is refused even when the minimum is zero.
    if (!size || size->is_zero() || size->compare(min_size) < 0)
        return std::unexpected(Refusal{
            fmt::format("1/{} of the holding is below the exchange's minimum order size of {}.",
                        reduce.parts, min_size.text()),
            "exchange.below_minimum",
            {{"parts", reduce.parts}, {"minimum", min_size.text()}}});
    return json::object{{"side", "sell"},
                        {"symbol", reduce.asset + "-USDT"},
                        {"type", "market"},
                        {"size", size->text()}};
}

}  // namespace brevant::engine::exchange
