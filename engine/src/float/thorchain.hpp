#pragma once
// THORChain's thornode API as the float uses it: a swap quote (inbound address, memo, expected
// output, fees, expiry, minimums) and the status of a sent swap. The parsers are pure; the calls
// block, so run them on the pool.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "float/swap_quote.hpp"

namespace brevant::engine::float_wallet {

std::expected<VenueQuote, std::string> parse_thorchain_quote(std::string_view answer,
                                                             const SwapCoin& from,
                                                             const SwapCoin& to);

struct SwapProgress {
    int status = 0;             // the history's status number
    std::optional<Wei> out_e8;  // what was paid out (or refunded), in 1e-8 units
    std::string message;
    bool seen = true;  // false while THORChain has not observed the payment
};
std::expected<SwapProgress, std::string> parse_thorchain_status(std::string_view answer);

// GET {base}/thorchain/quote/swap for `amount` of `from` (its base units) into `to`, paid to
// `destination` with at most `tolerance_bps` below the pool price.
std::expected<VenueQuote, std::string> thorchain_quote(const std::string& base,
                                                       const SwapCoin& from, const SwapCoin& to,
                                                       Wei amount, const std::string& destination,
                                                       int tolerance_bps);
// GET {base}/thorchain/tx/status/{hash}; a hash THORChain has not seen yet reads as pending.
std::expected<SwapProgress, std::string> thorchain_status(const std::string& base,
                                                          std::string_view tx_hash,
                                                          std::chrono::seconds timeout);

}  // namespace brevant::engine::float_wallet
