#include "float/kyberswap.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>

#include "float/chain_client.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {

// Routes move with the market within seconds.
constexpr std::int64_t kRouteSeconds = 30;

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
    if (!code || !code->is_int64() || code->as_int64() != 0) {
        const auto* message = o.if_contains("message");
        return std::unexpected(message && message->is_string()
                                   ? std::string(message->as_string()).substr(0, 200)
                                   : std::string("no route"));
    }
    const auto* data = o.if_contains("data");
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
    const auto* router = data->as_object().if_contains("routerAddress");
    if (router && router->is_string()) q.router = std::string(router->as_string());
    q.seconds = kRouteSeconds;
    return q;
}

std::expected<VenueQuote, std::string> kyberswap_quote(const std::string& base,
                                                       const SwapCoin& from, const SwapCoin& to,
                                                       Wei amount) {
    std::string url = base;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += fmt::format("/ethereum/api/v1/routes?tokenIn={}&tokenOut={}&amountIn={}", token_of(from),
                       token_of(to), wei_digits(amount));
    auto body = node_call(url, std::nullopt);
    if (!body) return std::unexpected(body.error());
    return parse_kyberswap_route(*body);
}

}  // namespace brevant::engine::float_wallet
