#pragma once
// The tokens the float holds beside the chains' own coins: their contracts and decimals, and the
// ABI words of the two calls made to them (balanceOf and transfer). Ethereum's ERC-20 and Tron's
// TRC-20 share the same ABI; only the address bytes come from different encodings.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "float/addresses.hpp"
#include "float/eth_tx.hpp"
#include "vault/database.hpp"

namespace brevant::engine::float_wallet {

struct Token {
    std::string_view coin;
    Chain chain;
    std::string_view contract;  // as the chain writes it: "0x…" checksummed, or Tron's "T…"
    int decimals;
};

// The float's tokens, in the page's coin order.
std::span<const Token> float_tokens();
// The token behind a coin, or nullptr for a chain's own coin (BTC, ETH, TRX) or anything else.
const Token* find_token(std::string_view coin);
// Decimals of a coin on its chain (not the page's display decimals): 8 for BTC, 18 for ETH, 6 for
// TRX, the token's own otherwise; nullopt for an unknown coin.
std::optional<int> coin_decimals(std::string_view coin);
// The coin that pays a chain's network fees.
std::string_view fee_coin(Chain chain);

// Coins priced at one dollar while the vault knows no better price.
bool usd_pegged(std::string_view coin);

// The dollar price the float values a coin at: the vault's newest rate (Tron's USDT read as
// USDT), else 1 for a dollar-pegged coin; none when neither is known.
std::expected<std::optional<std::string>, std::string> coin_price(vault::Database& db,
                                                                  std::string_view coin);

using Address20 = std::array<std::uint8_t, 20>;

// balanceOf(owner) and transfer(to, amount) as call data: the 4-byte selector and 32-byte words.
Bytes token_balance_call(const Address20& owner);
Bytes token_transfer_call(const Address20& to, Wei amount);
// A 32-byte ABI word as returned by a call ("0x" optional, hexadecimal); nullopt when it is not
// one word or exceeds what the float can count (2^128).
std::optional<Wei> abi_uint_word(std::string_view hex);

// The 20 bytes behind an address: "0x" and 40 hexadecimal digits, or a Tron Base58Check address
// without its 0x41 prefix.
std::optional<Address20> address_bytes(Chain chain, std::string_view address);

}  // namespace brevant::engine::float_wallet
