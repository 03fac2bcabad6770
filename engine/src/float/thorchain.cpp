/*
 * Asks a THORChain node for swap quotes and for the progress of sent swaps. Each call builds its
 * URL, fetches the body through node_call and hands it to a parser that turns the JSON into a
 * VenueQuote or a SwapProgress. THORChain counts in 1e-8 units whatever the coin, so a quote is
 * converted to and from each coin's own decimals, while a status keeps its amount in 1e-8 units.
 * The small helpers read a missing or wrongly typed member as absent, which leaves the parsers to
 * decide what a quote or status cannot do without.
 */
#include "float/thorchain.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <cctype>

#include "float/chain_client.hpp"
#include "float/swap_status.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {

const json::object* object_at(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_object() ? &v->as_object() : nullptr;
}

// Missing and non-text members both read as empty, so callers need a single empty() test.
std::string text_at(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Boost.JSON keeps a parsed integer as int64 when it fits and as uint64 above that, so both kinds
// are looked at. A number in quotes or with a fraction gives nullopt.
std::optional<std::int64_t> int_at(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (v && v->is_int64()) return v->as_int64();
    if (v && v->is_uint64() && v->as_uint64() < (1ULL << 62))
        return static_cast<std::int64_t>(v->as_uint64());
    return std::nullopt;
}

// THORChain sends amounts as decimal digits in text.
std::optional<Wei> amount_at(const json::object& o, std::string_view key) {
    const auto text = text_at(o, key);
    // Thirty-six digits stay below 10^36, well under 2^128 (about 3.4 * 10^38), so the loop cannot
    // overflow. Empty text is refused instead of being read as 0.
    if (text.empty() || text.size() > 36) return std::nullopt;
    Wei v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

// A stage that is missing, or has no boolean flag, counts as not completed.
bool completed(const json::object& stages, std::string_view stage) {
    const auto* s = object_at(stages, stage);
    const auto* done = s ? s->if_contains("completed") : nullptr;
    return done && done->is_bool() && done->as_bool();
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Percent-encodes a value for a URL: "a/b" becomes "a%2Fb". Looping over unsigned char keeps
// isalnum defined and gives bytes above 0x7F exactly two hexadecimal digits.
std::string query_value(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace

std::expected<VenueQuote, std::string> parse_thorchain_quote(std::string_view answer,
                                                             const SwapCoin& from,
                                                             const SwapCoin& to) {
    boost::system::error_code ec;
    auto v = json::parse(answer, ec);
    if (ec || !v.is_object()) return std::unexpected(std::string("the quote is not JSON"));
    const auto& o = v.as_object();
    // Looked at before the required members, so the caller gets the node's own reason and not a
    // complaint about a missing output.
    if (auto error = text_at(o, "error"); !error.empty())
        return std::unexpected(error.substr(0, 200));
    VenueQuote q;
    q.venue = kVenueThorchain;
    auto out = amount_at(o, "expected_amount_out");
    q.inbound_address = text_at(o, "inbound_address");
    q.memo = text_at(o, "memo");
    if (!out || q.inbound_address.empty() || q.memo.empty())
        return std::unexpected(std::string("the quote lacks its output, inbound address or memo"));
    // An output of 1.5 coins arrives as 150000000 and is 1500000 in the own units of a coin with 6
    // decimals.
    q.expected_out = from_thorchain_units(*out, to.decimals);
    // Payout address and minimum output are read back from the memo, not from the request, because
    // the memo sent with the payment is what THORChain acts on. Callers can compare payout_to with
    // the address they asked for. Without a limit in the memo, min_out keeps its default.
    auto memo = parse_swap_memo(q.memo);
    if (!memo) return std::unexpected(std::string("the quote's memo is not a swap memo"));
    q.payout_to = memo->destination;
    if (memo->limit_e8) q.min_out = from_thorchain_units(*memo->limit_e8, to.decimals);
    if (const auto* fees = object_at(o, "fees"))
        if (auto bps = int_at(*fees, "total_bps")) q.fee_bps = static_cast<int>(*bps);
    // The larger of the recommended minimum and the dust threshold, both in 1e-8 units.
    std::optional<Wei> least = amount_at(o, "recommended_min_amount_in");
    // A figure given alone stands; with 1000 recommended and 5000 as dust, 5000 wins. When neither
    // is present min_in keeps its default.
    if (auto dust = amount_at(o, "dust_threshold"); dust && (!least || *dust > *least))
        least = *dust;
    if (least) q.min_in = from_thorchain_units(*least, from.decimals);
    q.router = text_at(o, "router");
    // An expiry of 0 means the node gave none.
    q.expiry_unix = int_at(o, "expiry").value_or(0);
    // The node's own total is preferred. Otherwise the two waits are added and a missing one
    // counts as 0: 600 seconds of confirmation with no outbound delay gives 600.
    if (auto total = int_at(o, "total_swap_seconds"))
        q.seconds = *total;
    else
        q.seconds = int_at(o, "inbound_confirmation_seconds").value_or(0) +
                    int_at(o, "outbound_delay_seconds").value_or(0);
    if (auto notes = text_at(o, "notes"); !notes.empty())
        q.warnings.push_back(notes.substr(0, 300));
    return q;
}

// The order of the tests decides the result: unseen, then refunded or paid out, then streaming,
// then finished with nothing paid, and pending for the rest. A payout or refund must be looked for
// before streaming so that a final result wins over a progress flag.
std::expected<SwapProgress, std::string> parse_thorchain_status(std::string_view answer) {
    boost::system::error_code ec;
    auto v = json::parse(answer, ec);
    if (ec || !v.is_object()) return std::unexpected(std::string("the status is not JSON"));
    const auto& o = v.as_object();
    const auto* stages = object_at(o, "stages");
    if (!stages) return std::unexpected(std::string("the status has no stages"));
    SwapProgress p;
    if (!completed(*stages, "inbound_observed")) {
        p.status = kSwapPending;
        p.message = "THORChain has not seen the payment yet.";
        p.seen = false;
        return p;
    }
    const auto* outs = o.if_contains("out_txs");
    if (outs && outs->is_array()) {
        for (const auto& t : outs->as_array()) {
            if (!t.is_object()) continue;
            const auto memo = upper(text_at(t.as_object(), "memo"));
            const auto* coins = t.as_object().if_contains("coins");
            std::optional<Wei> amount;
            // Just the first coin's amount is read. If it is missing or unreadable the amount
            // stays nullopt, and the refund or payout is still reported.
            if (coins && coins->is_array() && !coins->as_array().empty() &&
                coins->as_array()[0].is_object())
                amount = amount_at(coins->as_array()[0].as_object(), "amount");
            // A refund counts as soon as it is listed, whereas a payout below also needs its
            // outbound to be signed.
            if (memo.starts_with("REFUND")) {
                p.status = kSwapRefunded;
                p.out_e8 = amount;
                p.message = "THORChain refunded the swap to the float.";
                return p;
            }
            // A listed but unsigned payout is not done yet; the loop moves on and the swap ends up
            // as streaming or pending.
            if (memo.starts_with("OUT") && completed(*stages, "outbound_signed")) {
                p.status = kSwapDone;
                p.out_e8 = amount;
                p.message = "THORChain paid the swap out to the float.";
                return p;
            }
        }
    }
    if (const auto* swap = object_at(*stages, "swap_status")) {
        const auto* pending = swap->if_contains("pending");
        const auto* streaming = object_at(*swap, "streaming");
        const auto quantity = streaming ? int_at(*streaming, "quantity").value_or(0) : 0;
        // A quantity of 1 is an ordinary swap in one piece, so it is reported as pending, not as
        // streaming.
        if (pending && pending->is_bool() && pending->as_bool() && quantity > 1) {
            p.status = kSwapStreaming;
            p.message = "THORChain is streaming the swap in parts.";
            return p;
        }
    }
    const auto* planned = o.if_contains("planned_out_txs");
    const bool nothing_planned = !planned || !planned->is_array() || planned->as_array().empty();
    // Failure needs all three: the swap finalised, no outbound planned and none listed. With a
    // payout still planned, the same finalised swap stays pending.
    if (completed(*stages, "swap_finalised") && nothing_planned &&
        (!outs || !outs->is_array() || outs->as_array().empty())) {
        p.status = kSwapFailed;
        p.message = "THORChain finished the swap without paying anything out.";
        return p;
    }
    p.status = kSwapPending;
    p.message = "THORChain is carrying out the swap.";
    return p;
}

std::expected<VenueQuote, std::string> thorchain_quote(const std::string& base,
                                                       const SwapCoin& from, const SwapCoin& to,
                                                       Wei amount, const std::string& destination,
                                                       int tolerance_bps) {
    // `amount` comes in the coin's own units and goes out in THORChain's 1e-8 units. The tolerance
    // is in hundredths of a percent, so 100 allows 1 %.
    const auto url = fmt::format(
        "{}/thorchain/quote/swap?from_asset={}&to_asset={}&amount={}&destination={}"
        "&tolerance_bps={}",
        without_trailing_slash(base), query_value(from.thorchain_asset),
        query_value(to.thorchain_asset), wei_digits(to_thorchain_units(amount, from.decimals)),
        query_value(destination), tolerance_bps);
    auto body = node_call(url, std::nullopt);
    if (!body) return std::unexpected(body.error());
    return parse_thorchain_quote(*body, from, to);
}

std::expected<SwapProgress, std::string> thorchain_status(const std::string& base,
                                                          std::string_view tx_hash,
                                                          std::chrono::seconds timeout) {
    std::string hash(tx_hash);
    // The path takes the bare digits in upper case: "0xab12" is asked for as "AB12".
    if (hash.starts_with("0x")) hash.erase(0, 2);
    auto body =
        node_call(without_trailing_slash(base) + "/thorchain/tx/status/" + upper(query_value(hash)),
                  std::nullopt, timeout);
    if (!body) {
        // Gives the same result as the parser does for an unobserved payment, so callers handle
        // both alike. The match is on node_call's exact error text; other errors are passed on and
        // say nothing about the swap.
        if (body.error() == "HTTP 404")
            return SwapProgress{kSwapPending, std::nullopt,
                                "THORChain has not seen the payment yet.", false};
        return std::unexpected(body.error());
    }
    return parse_thorchain_status(*body);
}

}  // namespace brevant::engine::float_wallet
