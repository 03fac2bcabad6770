/*
 * Turns the free text of an answer into checked orders. extract_orders takes the last suitable
 * fenced block, parses it as JSON and passes each array element to read_order, which checks
 * fields, levels and probability and computes the ratio and edge itself. Figures are handled as
 * Decimal and stored as text. The first fault rejects the whole answer, with a message that
 * numbers orders from 1.
 */
#include "bots/order_extraction.hpp"

#include <fmt/format.h>

#include <array>
#include <boost/json.hpp>
#include <optional>

#include "wallets/decimal.hpp"

namespace brevant::engine::bots {

namespace json = boost::json;
using wallets::Decimal;

namespace {

struct OrderKind {
    std::string_view type;
    std::string_view direction;
};
// Each type allows exactly one direction; read_order keeps a pointer into this table and copies
// its names into the result.
constexpr std::array kKinds{OrderKind{"Buy", "long"},      OrderKind{"Sell", "short"},
                            OrderKind{"BuyLimit", "long"}, OrderKind{"SellLimit", "short"},
                            OrderKind{"BuyStop", "long"},  OrderKind{"SellStop", "short"}};
// Edge is accepted here but its value is not read. RR is not listed, so an order that supplies it
// is rejected.
constexpr std::array<std::string_view, 9> kKnownKeys{
    "OrderType", "Direction", "Entry", "SL", "TP", "Volume", "PWin", "Reason", "Edge"};

// The text of the last ``` fence that opens with "json" (or with nothing), without the fences.
std::optional<std::string_view> last_json_block(std::string_view text) {
    // Later matches overwrite earlier ones, so the last block wins. An unclosed fence ends the
    // search and leaves the previous match standing. The view points into text, which must outlive
    // it.
    std::optional<std::string_view> found;
    std::size_t at = 0;
    for (;;) {
        const auto open = text.find("```", at);
        if (open == std::string_view::npos) break;
        const auto line_end = text.find('\n', open);
        if (line_end == std::string_view::npos) break;
        const auto close = text.find("```", line_end);
        if (close == std::string_view::npos) break;
        std::string_view tag = text.substr(open + 3, line_end - open - 3);
        while (!tag.empty() && (tag.back() == '\r' || tag.back() == ' ')) tag.remove_suffix(1);
        // For "```json", a newline, "A", a newline and "```", line_end is 7 and close is 10, so
        // two characters from index 8 are taken: "A" and its newline.
        if (tag == "json" || tag.empty()) found = text.substr(line_end + 1, close - line_end - 1);
        // Skipping past the closing fence keeps it from being taken as the next opening one, and
        // steps over blocks with other tags as a whole.
        at = close + 3;
    }
    return found;
}

// A price or figure given as decimal text or as a JSON number.
std::optional<Decimal> number_of(const json::value& v) {
    if (v.is_string()) return Decimal::parse(v.as_string());
    if (v.is_int64()) return Decimal::from_int(v.as_int64());
    // Boost.JSON uses the unsigned kind for integers too large for int64, so they go through text
    // instead of from_int.
    if (v.is_uint64()) return Decimal::parse(std::to_string(v.as_uint64()));
    if (v.is_double()) return Decimal::from_double(v.as_double());
    return std::nullopt;
}

// Missing fields get their own message; unreadable, negative and zero values share one. n is the
// order's number for the message.
std::expected<Decimal, std::string> positive(const json::object& o, std::string_view key,
                                             std::size_t n) {
    const auto* v = o.if_contains(key);
    if (!v) return std::unexpected(fmt::format("order {}: {} is missing", n, key));
    auto d = number_of(*v);
    if (!d || d->is_negative() || d->is_zero())
        return std::unexpected(fmt::format("order {}: {} is not a positive number", n, key));
    return *d;
}

std::expected<ExtractedOrder, std::string> read_order(const json::value& v, std::size_t n) {
    if (!v.is_object()) return std::unexpected(fmt::format("order {} is not an object", n));
    const auto& o = v.as_object();
    // Unknown fields fail the order, so a misspelled optional "Volume" is reported instead of
    // silently ignored.
    for (const auto& [key, value] : o) {
        (void)value;
        bool known = false;
        for (auto k : kKnownKeys) known = known || key == k;
        if (!known)
            return std::unexpected(
                fmt::format("order {}: unknown field {}", n, std::string_view(key)));
    }
    const auto* type = o.if_contains("OrderType");
    const OrderKind* kind = nullptr;
    // The match is case-sensitive: "buy" leaves kind null and is refused like a missing type.
    if (type && type->is_string())
        for (const auto& k : kKinds)
            if (type->as_string() == k.type) kind = &k;
    if (!kind)
        return std::unexpected(
            fmt::format("order {}: OrderType is not one of Buy, Sell, "
                        "BuyLimit, SellLimit, BuyStop, SellStop",
                        n));
    const auto* direction = o.if_contains("Direction");
    if (!direction || !direction->is_string() || direction->as_string() != kind->direction)
        return std::unexpected(fmt::format("order {}: Direction must be \"{}\" for {}", n,
                                           kind->direction, kind->type));
    auto entry = positive(o, "Entry", n);
    if (!entry) return std::unexpected(entry.error());
    auto sl = positive(o, "SL", n);
    if (!sl) return std::unexpected(sl.error());
    auto tp = positive(o, "TP", n);
    if (!tp) return std::unexpected(tp.error());
    const bool is_long = kind->direction == "long";
    // Both comparisons are strict, so equal levels fail. A short with entry 100, SL 105 and TP 90
    // passes. This also guarantees that reward and risk below are above zero.
    const bool ordered = is_long ? sl->compare(*entry) < 0 && entry->compare(*tp) < 0
                                 : tp->compare(*entry) < 0 && entry->compare(*sl) < 0;
    if (!ordered)
        return std::unexpected(fmt::format("order {}: a {} order needs {}", n, kind->direction,
                                           is_long ? "SL < Entry < TP" : "TP < Entry < SL"));
    // Volume may be left out and then stays empty, but if present it must be positive.
    std::string volume;
    if (o.contains("Volume")) {
        auto vol = positive(o, "Volume", n);
        if (!vol) return std::unexpected(vol.error());
        volume = vol->text();
    }
    const auto* pwin_value = o.if_contains("PWin");
    // A missing and an unreadable PWin both end up as nullopt and share one error; 0 and 1
    // themselves are allowed.
    auto pwin = pwin_value ? number_of(*pwin_value) : std::nullopt;
    if (!pwin || pwin->is_negative() || pwin->compare(Decimal::from_int(1)) > 0)
        return std::unexpected(fmt::format("order {}: PWin must be a number from 0 to 1", n));
    const auto* reason = o.if_contains("Reason");
    if (!reason || !reason->is_string() || reason->as_string().empty() ||
        reason->as_string().size() > kMaxReasonChars)
        return std::unexpected(fmt::format("order {}: Reason must be a text of 1 to {} characters",
                                           n, kMaxReasonChars));
    // The edge is the engine's own figure from the levels, whatever the model claimed.
    const Decimal reward = is_long ? *tp - *entry : *entry - *tp;
    const Decimal risk = is_long ? *entry - *sl : *sl - *entry;
    // The result is dereferenced unchecked, which relies on the ordering check having made risk
    // non-zero.
    const Decimal rr = *reward.divided(risk, 8);
    // Expected gain per unit risked: entry 100, SL 95 and TP 110 give reward 10, risk 5 and rr 2;
    // with PWin 0.4 the edge is 0.4 * 2 - 0.6 = 0.2.
    const Decimal edge = *pwin * rr - (Decimal::from_int(1) - *pwin);
    ExtractedOrder out{.order_type = std::string(kind->type),
                       .direction = std::string(kind->direction),
                       .entry = entry->text(),
                       .sl = sl->text(),
                       .tp = tp->text(),
                       .volume = std::move(volume),
                       .rr = rr.fixed(2),
                       .pwin = pwin->text(),
                       .edge = edge.fixed(2),
                       .reason = std::string(reason->as_string())};
    // The sign follows the rounded figure, so an edge of 0.004 rounds to zero and gets no plus.
    if (!edge.rounded(2).is_negative() && !edge.rounded(2).is_zero()) out.edge = "+" + out.edge;
    return out;
}

}  // namespace

std::expected<std::vector<ExtractedOrder>, std::string> extract_orders(std::string_view answer) {
    auto block = last_json_block(answer);
    if (!block) return std::unexpected("the answer holds no ```json block with the orders");
    // With an error code passed in, malformed JSON comes back as a value instead of an exception.
    boost::system::error_code ec;
    json::value doc = json::parse(*block, ec);
    if (ec) return std::unexpected(fmt::format("the orders block is not JSON ({})", ec.message()));
    // The order of the tests matters, since as_object and at throw on the wrong shape. A second
    // top-level field is refused as well.
    if (!doc.is_object() || doc.as_object().size() != 1 || !doc.as_object().contains("orders") ||
        !doc.as_object().at("orders").is_array())
        return std::unexpected("the orders block must be {\"orders\": [...]}");
    const auto& list = doc.as_object().at("orders").as_array();
    // Too many orders fail the answer; the list is not cut down to the limit.
    if (list.size() > kMaxOrdersPerAnswer)
        return std::unexpected(fmt::format("the answer names {} orders; at most {} are taken",
                                           list.size(), kMaxOrdersPerAnswer));
    // An empty array is valid and yields an empty vector, unlike an answer without a block, which
    // is an error.
    std::vector<ExtractedOrder> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto order = read_order(list[i], i + 1);
        if (!order) return std::unexpected(order.error());
        out.push_back(std::move(*order));
    }
    return out;
}

}  // namespace brevant::engine::bots
