#pragma once
// Ethereum transfers the float sends: EIP-1559 (type 2) transactions in RLP, signed over their
// Keccak-256 digest with libsecp256k1. Pure: the node calls live elsewhere.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "float/hashes.hpp"
#include "float/secret.hpp"

namespace brevant::engine::float_wallet {

// Wei and gas prices fit easily: 2^128 wei is far beyond all ether in existence.
__extension__ typedef unsigned __int128 Wei;

inline constexpr std::uint64_t kEthTransferGas = 21000;

struct EthTransfer {
    std::uint64_t chain_id = 1;
    std::uint64_t nonce = 0;
    Wei max_priority_fee = 0;
    Wei max_fee = 0;
    std::uint64_t gas = kEthTransferGas;
    std::array<std::uint8_t, 20> to{};
    Wei value = 0;
    Bytes data;
};

// RLP of an unsigned integer: its big-endian bytes without leading zeros.
Bytes rlp_uint(Wei v);
Bytes rlp_bytes(std::span<const std::uint8_t> b);
Bytes rlp_list(std::span<const Bytes> items);

// 0x02 followed by the RLP of the fields: what is signed.
Bytes eth_signing_payload(const EthTransfer& tx);
// The signed transaction ready for eth_sendRawTransaction.
std::expected<Bytes, std::string> eth_sign_transfer(const EthTransfer& tx,
                                                    std::span<const std::uint8_t> key);
// "0x" and the hexadecimal digits of the Keccak-256 of a raw transaction: its hash.
std::string eth_tx_hash(std::span<const std::uint8_t> raw);

// "0x…" JSON-RPC quantities; nullopt for anything else or beyond 128 bits.
std::optional<Wei> parse_quantity(std::string_view text);
// Decimal digits of a wei amount.
std::string wei_digits(Wei v);

}  // namespace brevant::engine::float_wallet
