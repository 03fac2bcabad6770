#pragma once
// Paying a THORChain swap from the float's ether: a call of the THORChain router's
// depositWithExpiry carrying the amount, the inbound vault, the memo and the quote's expiry,
// signed as an EIP-1559 transaction. Blocking: run it on the pool. A refusal means the node took
// nothing.
#include <array>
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
// The THORChain router deposit of a payment, through send_eth_call.
std::expected<EthSwapSent, SendRefusal> send_eth_swap(const EthSwapPayment& payment,
                                                      std::span<const std::uint8_t> key);

// Where a swap made in one Ethereum transaction stands: mined and succeeded (done), mined and
// reverted (failed), or not mined yet (pending). Otherwise why the node could not tell.
std::expected<SwapProgress, std::string> eth_swap_progress(const std::string& node_url,
                                                           const std::string& tx_hash);

}  // namespace brevant::engine::float_wallet
