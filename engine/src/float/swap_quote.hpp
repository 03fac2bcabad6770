#pragma once
// Swaps between the float's own coins: which venue takes a pair, what a venue's quote means in
// the coins' own units, and the guards a quote must pass before the float may act on it. Pure:
// the venue calls live in thorchain.* and kyberswap.*.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "float/addresses.hpp"
#include "float/eth_tx.hpp"

namespace brevant::engine::float_wallet {

// Venue numbers as the swap history carries them.
inline constexpr int kVenueThorchain = 1;
inline constexpr int kVenueKyberSwap = 8;

inline constexpr int kMinSlippageBps = 1;
inline constexpr int kMaxSlippageBps = 1000;
inline constexpr int kDefaultMaxCostBps = 300;

struct SwapCoin {
    std::string_view coin;
    Chain chain;
    int decimals;
    std::string_view thorchain_asset;  // empty where THORChain has no pool for it
    std::string_view erc20;            // token contract on Ethereum; empty for ether itself
    bool native = false;               // the chain's own coin
};

// The coin's swap facts; nullopt for a coin the float does not hold.
std::optional<SwapCoin> swap_coin(std::string_view coin);

// The venue of a pair (THORChain across chains, KyberSwap within Ethereum), or the sentence
// why the pair cannot be swapped at all (a 400 answer).
std::expected<int, std::string> venue_for_pair(std::string_view from, std::string_view to);

// THORChain counts every asset in units of 1e-8.
Wei to_thorchain_units(Wei units, int decimals);
Wei from_thorchain_units(Wei e8, int decimals);

// What a venue answered, in the coins' own base units.
struct VenueQuote {
    int venue = 0;
    Wei expected_out = 0;
    std::optional<Wei> min_out;  // the venue's limit; else figured from the slippage
    std::optional<int> fee_bps;  // THORChain's fees against the pool price
    std::optional<Wei> min_in;   // the venue's recommended least input
    std::string payout_to;       // where the venue will pay out, when it says so
    std::string inbound_address;
    std::string memo;
    std::string router;
    std::string route_summary;     // KyberSwap's route as it sent it, for building the call
    std::int64_t expiry_unix = 0;  // 0 when the venue gives none
    std::int64_t seconds = 0;
    std::vector<std::string> warnings;
};

struct QuoteCheck {
    SwapCoin from;
    SwapCoin to;
    Wei amount_in = 0;  // base units of `from`
    int slippage_bps = 0;
    std::string own_destination;            // the float's own address on the target chain
    std::optional<std::string> from_price;  // dollars per coin, from the vault's rates
    std::optional<std::string> to_price;
    int max_cost_bps = kDefaultMaxCostBps;
    std::int64_t now_unix = 0;
    bool can_execute = true;  // false while the float cannot pay from the source chain
};

struct JudgedQuote {
    Wei expected_out = 0;
    Wei min_out = 0;
    std::optional<std::string> expected_out_usd;  // dollars, two decimals
    std::optional<std::string> cost_usd;          // may start with "-": better than mid
    std::optional<std::int64_t> cost_bps;
    bool allowed = false;
    std::string reject_reason;
    std::string reject_code;  // the sentence's code, for the page to say it in its language
    std::vector<std::pair<std::string, std::string>> reject_params;
};

// The dollar price the float uses for a coin: the vault's, else 1 for the dollar stablecoins.
std::optional<std::string> swap_price(std::string_view coin, std::optional<std::string> rate);

// Applies the guards: the quote not expired, the payout to the float's own address, the amount
// at or above the venue's minimum, both prices known, the cost against mid prices within the
// allowed, and the source chain one the float can pay from. The first failed guard is the reason.
JudgedQuote judge_quote(const QuoteCheck& check, const VenueQuote& venue);

// The destination of a THORChain swap memo ("=:ASSET:DEST:LIMIT…"), without a refund part, and
// its limit in 1e-8 units when it has one.
struct MemoParts {
    std::string destination;
    std::optional<Wei> limit_e8;
};
std::optional<MemoParts> parse_swap_memo(std::string_view memo);

}  // namespace brevant::engine::float_wallet
