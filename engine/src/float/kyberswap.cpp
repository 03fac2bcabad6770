/*
 * Gets a swap route from the aggregator's HTTP API and then the router call that carries it out.
 * kyberswap_quote asks for the route and keeps its summary as JSON text in the quote;
 * kyberswap_build sends that summary back with the sender, recipient, slippage and deadline. These
 * two only form the request and leave the reading of the answer to the parse functions, which work
 * without a network. Failures are returned as short texts.
 */
#include "float/kyberswap.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>

#include "float/chain_client.hpp"
#include "float/encoding.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {

// Routes move with the market within seconds.
constexpr std::int64_t kRouteSeconds = 30;

// Reads a decimal string digit by digit: "150" gives 1, 15, 150. The limit of 36 digits keeps the
// value below 10^36, which fits in 120 bits. A JSON number, a sign, a point or an empty string
// gives nullopt.
std::optional<Wei> digits(const json::value* v) {
    if (!v || !v->is_string() || v->as_string().empty() || v->as_string().size() > 36)
        return std::nullopt;
    Wei out = 0;
    for (char c : v->as_string()) {
        if (c < '0' || c > '9') return std::nullopt;
        out = out * 10 + static_cast<unsigned>(c - '0');
    }
    return out;
}

// The native coin has no token contract, so the API's placeholder address stands in for it. The
// returned view may point into the coin, so the coin has to outlive it.
std::string_view token_of(const SwapCoin& c) {
    return c.native ? kKyberNativeToken : c.erc20;
}

}  // namespace

std::expected<VenueQuote, std::string> parse_kyberswap_route(std::string_view answer) {
    boost::system::error_code ec;
    auto v = json::parse(answer, ec);
    if (ec || !v.is_object()) return std::unexpected(std::string("the route is not JSON"));
    const auto& o = v.as_object();
    const auto* code = o.if_contains("code");
    // Only an integer code of 0 means success; a missing code counts as a refusal. The message
    // comes from outside, so it is cut to 200 characters before it is passed on.
    if (!code || !code->is_int64() || code->as_int64() != 0) {
        const auto* message = o.if_contains("message");
        return std::unexpected(message && message->is_string()
                                   ? std::string(message->as_string()).substr(0, 200)
                                   : std::string("no route"));
    }
    const auto* data = o.if_contains("data");
    // A level that is absent or not an object yields null, which the next lookup passes on, so the
    // single check of the amount below covers the whole path data, routeSummary, amountOut.
    const auto* summary =
        data && data->is_object() ? data->as_object().if_contains("routeSummary") : nullptr;
    const auto* out =
        summary && summary->is_object() ? summary->as_object().if_contains("amountOut") : nullptr;
    if (!out || !out->is_string() || out->as_string().empty() || out->as_string().size() > 36)
        return std::unexpected(std::string("the route lacks its output amount"));
    VenueQuote q;
    q.venue = kVenueKyberSwap;
    for (char c : out->as_string()) {
        if (c < '0' || c > '9')
            return std::unexpected(std::string("the output amount is not a number"));
        q.expected_out = q.expected_out * 10 + static_cast<unsigned>(c - '0');
    }
    // data is known to be an object here, since the amount was found inside it. A missing router
    // is no error at this stage; the field then keeps its default.
    const auto* router = data->as_object().if_contains("routerAddress");
    if (router && router->is_string()) q.router = std::string(router->as_string());
    // The whole summary is kept, not just the amount, because the build request has to hand it
    // back.
    q.route_summary = json::serialize(*summary);
    q.seconds = kRouteSeconds;
    return q;
}

std::expected<VenueQuote, std::string> kyberswap_quote(const std::string& base,
                                                       const SwapCoin& from, const SwapCoin& to,
                                                       Wei amount) {
    std::string url = without_trailing_slash(base);
    // The amount is in base units: 1.5 ether goes out as 1500000000000000000. Without a body
    // node_call makes a GET, with one a POST.
    url += fmt::format("/ethereum/api/v1/routes?tokenIn={}&tokenOut={}&amountIn={}", token_of(from),
                       token_of(to), wei_digits(amount));
    auto body = node_call(url, std::nullopt);
    if (!body) return std::unexpected(body.error());
    return parse_kyberswap_route(*body);
}

std::expected<KyberCall, std::string> parse_kyberswap_build(std::string_view answer) {
    boost::system::error_code ec;
    auto v = json::parse(answer, ec);
    if (ec || !v.is_object()) return std::unexpected(std::string("the built call is not JSON"));
    const auto& o = v.as_object();
    const auto* code = o.if_contains("code");
    const auto* data = o.if_contains("data");
    // A success code without a data object is treated like a refusal, so the code below can rely
    // on data.
    if (!code || !code->is_int64() || code->as_int64() != 0 || !data || !data->is_object()) {
        const auto* message = o.if_contains("message");
        return std::unexpected(message && message->is_string()
                                   ? std::string(message->as_string()).substr(0, 200)
                                   : std::string("no call was built"));
    }
    const auto& d = data->as_object();
    KyberCall call;
    const auto* router = d.if_contains("routerAddress");
    const auto* calldata = d.if_contains("data");
    auto value = digits(d.if_contains("transactionValue"));
    auto out = digits(d.if_contains("amountOut"));
    // The 0x prefix is required and cut off before decoding; text that is not hexadecimal leaves
    // bytes empty.
    auto bytes = calldata && calldata->is_string() && calldata->as_string().starts_with("0x")
                     ? from_hex(std::string_view(calldata->as_string()).substr(2))
                     : std::nullopt;
    // Four bytes are the length of an Ethereum function selector, the least a contract call needs:
    // "0x12345678" just passes, "0x" does not.
    if (!router || !router->is_string() || !bytes || bytes->size() < 4 || !value || !out)
        return std::unexpected(std::string("the built call lacks its router, data or amounts"));
    call.router = std::string(router->as_string());
    call.value = *value;
    call.data = std::move(*bytes);
    call.amount_out = *out;
    return call;
}

std::expected<KyberCall, std::string> kyberswap_build(const std::string& base,
                                                      const std::string& route_summary,
                                                      const std::string& sender,
                                                      const std::string& recipient,
                                                      int slippage_bps, std::int64_t deadline) {
    boost::system::error_code ec;
    // Parsed again so that the summary goes into the request as a JSON object; inserted as text it
    // would arrive as a quoted string.
    auto summary = json::parse(route_summary, ec);
    if (ec) return std::unexpected(std::string("the route is not JSON"));
    // The slippage is given in basis points, so 50 allows 0.5 percent.
    const auto request = json::serialize(json::object{{"routeSummary", std::move(summary)},
                                                      {"sender", sender},
                                                      {"recipient", recipient},
                                                      {"slippageTolerance", slippage_bps},
                                                      {"deadline", deadline}});
    auto body = node_call(without_trailing_slash(base) + "/ethereum/api/v1/route/build", request);
    if (!body) return std::unexpected(body.error());
    return parse_kyberswap_build(*body);
}

}  // namespace brevant::engine::float_wallet
