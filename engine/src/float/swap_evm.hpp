#pragma once
// Paying swaps from the float's Ethereum address: THORChain's router deposit
// (depositWithExpiry with the amount, the inbound vault, the memo and the quote's expiry) or a
// venue's built call, in ether or in an ERC-20 token after an exact approval, each signed as an
// EIP-1559 transaction. Blocking: run it on the pool. A refusal means the node took no swap.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "float/thorchain.hpp"
#include "float/withdrawal.hpp"

namespace brevant::engine::float_wallet {

using EvmAddress = std::array<std::uint8_t, 20>;

// "0x" and 40 hexadecimal digits, in any letter case.
std::optional<EvmAddress> evm_address(std::string_view text);

// The ABI-encoded call depositWithExpiry(vault, asset, amount, memo, expiration); ether is the
// zero asset.
Bytes thorchain_deposit_call(const EvmAddress& vault, const EvmAddress& asset, Wei amount,
                             std::string_view memo, std::uint64_t expiration);

// A contract call from the float's own address: estimated, signed and broadcast.
struct EthCall {
    std::string node_url;
    std::string from_address;
    EvmAddress to{};
    Wei value = 0;
    Bytes data;
};

struct EthSwapPayment {
    std::string node_url;
    std::string from_address;
    std::string router;
    std::string vault;
    std::string memo;
    Wei amount = 0;
    std::uint64_t expiry = 0;
};

struct EthSwapSent {
    std::string tx_hash;
    Wei fee = 0;  // wei at today's base fee
};

std::expected<EthSwapSent, SendRefusal> send_eth_call(const EthCall& call,
                                                      std::span<const std::uint8_t> key);

// The most of the float's ether a swap can carry once a swap's network fee, at twice today's
// base fee, is kept back; otherwise why the node could not tell.
std::expected<Wei, std::string> eth_swap_spendable(const std::string& node_url,
                                                   const std::string& from_address);

// approve(spender, amount) and allowance(owner, spender) of an ERC-20 token as call data.
Bytes token_approve_call(const EvmAddress& spender, Wei amount);
Bytes token_allowance_call(const EvmAddress& owner, const EvmAddress& spender);

// A swap paid in an ERC-20 token: the venue's call, and the token the spender may take.
struct TokenSwapCall {
    EthCall call;
    std::string coin;
    EvmAddress token{};
    EvmAddress spender{};
    Wei amount = 0;  // the token's base units
};

struct TokenSwapSent {
    std::string tx_hash;
    std::string approve_tx_hash;  // empty when the allowance already covered the amount
    Wei fee = 0;                  // wei at today's base fee, of both transactions
};

// How long the approval's receipt is waited for before the swap is given up.
struct ApprovalWait {
    int attempts = 60;
    std::chrono::milliseconds interval{2000};
};

// Approves the spender for exactly the amount unless its allowance already covers it, waits for
// that approval to be mined, then sends the venue's call with the next nonce. A refusal after
// the approval was mined says that the approval stays on chain.
std::expected<TokenSwapSent, SendRefusal> send_token_swap(const TokenSwapCall& swap,
                                                          std::span<const std::uint8_t> key,
                                                          const ApprovalWait& wait = {});

// Where a swap made in one Ethereum transaction stands: mined and succeeded (done), mined and
// reverted (failed), or not mined yet (pending). Otherwise why the node could not tell.
std::expected<SwapProgress, std::string> eth_swap_progress(const std::string& node_url,
                                                           const std::string& tx_hash);

}  // namespace brevant::engine::float_wallet
