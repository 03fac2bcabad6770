#pragma once
// Reading the float's native-coin balances from the chain nodes: an Esplora-style HTTP API for
// Bitcoin, an Ethereum JSON-RPC node, a Tron HTTP API node. The answers are parsed here, apart
// from the calls, and amounts stay exact decimal text.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::float_wallet {

// Confirmed satoshis of an Esplora /address/{address} answer, as BTC text ("0.00012345").
std::expected<std::string, std::string> esplora_balance(std::string_view answer);
// The wei of an eth_getBalance answer, as ETH text (18 decimals, trailing zeros dropped).
std::expected<std::string, std::string> eth_balance(std::string_view answer);
// The sun of a /wallet/getaccount answer, as TRX text; an unknown (never funded) account is 0.
std::expected<std::string, std::string> tron_balance(std::string_view answer);

// One coin as read from a node: its amount as decimal text, or why it could not be read.
struct CoinRead {
    std::string asset;
    std::expected<std::string, std::string> amount;
};
// Ether and the float's ERC-20 tokens held by `owner`, from a JSON-RPC node (blocking).
std::vector<CoinRead> read_ethereum_coins(const std::string& url, const std::string& owner);
// TRX and USDT (TRC-20) held by `owner`, from a Tron HTTP API node (blocking).
std::vector<CoinRead> read_tron_coins(const std::string& base, const std::string& owner);

// An unsigned integer in base units as decimal text with `decimals` places, trailing zeros and a
// bare point dropped ("1234500", 8 → "0.012345").
std::string units_to_decimal(std::string_view digits, int decimals);

}  // namespace brevant::engine::float_wallet
