#pragma once
// KyberSwap's aggregator API as the float uses it for swaps within Ethereum: the best route for
// a token pair and amount. The parser is pure; the call blocks, so run it on the pool.
#include <expected>
#include <string>
#include <string_view>

#include "float/hashes.hpp"
#include "float/swap_quote.hpp"

namespace brevant::engine::float_wallet {

// The address KyberSwap names ether by.
inline constexpr std::string_view kKyberNativeToken = "0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE";

std::expected<VenueQuote, std::string> parse_kyberswap_route(std::string_view answer);

// The router call KyberSwap built for a route.
struct KyberCall {
    std::string router;
    Wei value = 0;
    Bytes data;
    Wei amount_out = 0;
};
std::expected<KyberCall, std::string> parse_kyberswap_build(std::string_view answer);

// POST {base}/ethereum/api/v1/route/build for the route, paid by `sender` to `recipient`.
std::expected<KyberCall, std::string> kyberswap_build(const std::string& base,
                                                      const std::string& route_summary,
                                                      const std::string& sender,
                                                      const std::string& recipient,
                                                      int slippage_bps, std::int64_t deadline);

// GET {base}/ethereum/api/v1/routes for `amount` base units of `from` into `to`.
std::expected<VenueQuote, std::string> kyberswap_quote(const std::string& base,
                                                       const SwapCoin& from, const SwapCoin& to,
                                                       Wei amount);

}  // namespace brevant::engine::float_wallet
