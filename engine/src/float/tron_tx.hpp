#pragma once
// Tron transactions the float sends, built here from Tron's published protocol definitions: a
// TransferContract (TRX) or a TriggerSmartContract (a TRC-20 transfer) inside Transaction.raw,
// protobuf-encoded by hand in field order with default values left out, as the node itself
// encodes them. The id is the SHA-256 of raw_data; the signature is r, s and the recovery byte.
// Pure: the node calls live elsewhere.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "float/hashes.hpp"
#include "float/secret.hpp"
#include "float/token.hpp"

namespace brevant::engine::float_wallet {

// What a transaction refers to: the latest block the node reported.
struct TronRefBlock {
    std::int64_t number = 0;
    Hash32 id{};                 // the block's id (its hash, height in the first 8 bytes)
    std::int64_t timestamp = 0;  // milliseconds
};

// How long a built transaction stays valid after its reference block.
inline constexpr std::int64_t kTronExpirationMs = 60'000;

struct TronTransfer {
    Address20 owner{};
    Address20 to{};
    std::int64_t amount = 0;  // sun for TRX, token units for a TRC-20 transfer
    // Set for a TRC-20 transfer: the token contract; the call data is transfer(to, amount).
    std::optional<Address20> contract;
    std::int64_t fee_limit = 0;  // sun the energy may burn; TRC-20 only
    TronRefBlock ref;
    std::int64_t now_ms = 0;
};

// The bytes of Transaction.raw: what is hashed and signed.
Bytes tron_raw_data(const TronTransfer& tx);
// The transaction id: SHA-256 of raw_data.
Hash32 tron_txid(std::span<const std::uint8_t> raw_data);
// The whole signed Transaction (raw_data and one signature) ready for /wallet/broadcasthex.
std::expected<Bytes, std::string> tron_sign(std::span<const std::uint8_t> raw_data,
                                            std::span<const std::uint8_t> key);

// Protobuf pieces, apart for testing: a varint and a length-delimited field.
void pb_varint(Bytes& out, std::uint64_t v);
void pb_bytes_field(Bytes& out, int field, std::span<const std::uint8_t> value);
void pb_varint_field(Bytes& out, int field, std::uint64_t value);

}  // namespace brevant::engine::float_wallet
