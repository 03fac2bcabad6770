/*
 * Encodes a Tron transfer as protobuf bytes, hashes it and wraps it with its signature.
 * tron_raw_data writes the block reference, the times and the nested contract; tron_sign takes
 * those bytes, hashes them through tron_txid and embeds them unchanged. They must not be altered
 * or rebuilt in between, since the id and the signature cover them exactly. The pb_ helpers append
 * to the buffer they are given, so the order of the calls is the order of the fields on the wire.
 */
#include "float/tron_tx.hpp"

#include <algorithm>

#include "float/message_signature.hpp"

namespace brevant::engine::float_wallet {

namespace {

// Contract.ContractType values of the protocol.
constexpr int kTransferContract = 1;
constexpr int kTriggerSmartContract = 31;

Bytes with_prefix(const Address20& a) {
    Bytes out(1 + a.size(), 0x41);
    std::copy(a.begin(), a.end(), out.begin() + 1);
    return out;
}

// Built from the inside out, because a length-delimited field needs the finished length of its
// content: first the call, then the wrapper with the type URL, then the contract entry. The type
// URL and the contract number must name the same message.
Bytes contract_parameter(const TronTransfer& tx) {
    Bytes value;
    pb_bytes_field(value, 1, with_prefix(tx.owner));  // owner_address
    if (tx.contract) {
        // TriggerSmartContract: contract_address = 2, data = 4 (no TRX sent along).
        pb_bytes_field(value, 2, with_prefix(*tx.contract));
        pb_bytes_field(value, 4, token_transfer_call(tx.to, static_cast<Wei>(tx.amount)));
    } else {
        // TransferContract: to_address = 2, amount = 3.
        pb_bytes_field(value, 2, with_prefix(tx.to));
        pb_varint_field(value, 3, static_cast<std::uint64_t>(tx.amount));
    }
    const std::string_view type_url = tx.contract
                                          ? "type.googleapis.com/protocol.TriggerSmartContract"
                                          : "type.googleapis.com/protocol.TransferContract";
    Bytes any;
    pb_bytes_field(any, 1, bytes_of(type_url));
    pb_bytes_field(any, 2, value);
    Bytes contract;
    pb_varint_field(contract, 1, tx.contract ? kTriggerSmartContract : kTransferContract);
    pb_bytes_field(contract, 2, any);
    return contract;
}

}  // namespace

void pb_varint(Bytes& out, std::uint64_t v) {
    // Seven bits to a byte, lowest group first, the high bit set while more follow: 300 becomes AC
    // 02.
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void pb_bytes_field(Bytes& out, int field, std::span<const std::uint8_t> value) {
    // Wire type 2 marks a length-delimited value: field 11 gives (11 << 3) | 2 = 90, the single
    // byte 5A.
    pb_varint(out, (static_cast<std::uint64_t>(field) << 3) | 2);
    pb_varint(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
}

void pb_varint_field(Bytes& out, int field, std::uint64_t value) {
    if (value == 0) return;  // proto3 leaves default values out
    pb_varint(out, static_cast<std::uint64_t>(field) << 3);
    pb_varint(out, value);
}

Bytes tron_raw_data(const TronTransfer& tx) {
    Bytes raw;
    // ref_block_bytes = 1: bytes 6 and 7 of the block height; ref_block_hash = 4: bytes 8 to 15
    // of the block id.
    const std::uint8_t height[2] = {static_cast<std::uint8_t>(tx.ref.number >> 8),
                                    static_cast<std::uint8_t>(tx.ref.number)};
    pb_bytes_field(raw, 1, height);
    pb_bytes_field(raw, 4, std::span<const std::uint8_t>(tx.ref.id.data() + 8, 8));
    // Expiry counts from the block's timestamp, not from now_ms, so an older reference block
    // leaves less time to broadcast.
    pb_varint_field(raw, 8, static_cast<std::uint64_t>(tx.ref.timestamp + kTronExpirationMs));
    pb_bytes_field(raw, 11, contract_parameter(tx));
    pb_varint_field(raw, 14, static_cast<std::uint64_t>(tx.now_ms));
    if (tx.contract) pb_varint_field(raw, 18, static_cast<std::uint64_t>(tx.fee_limit));
    return raw;
}

Hash32 tron_txid(std::span<const std::uint8_t> raw_data) {
    return sha256(raw_data);
}

std::expected<Bytes, std::string> tron_sign(std::span<const std::uint8_t> raw_data,
                                            std::span<const std::uint8_t> key) {
    auto sig = sign_digest(key, tron_txid(raw_data));
    if (!sig) return std::unexpected(sig.error());
    Bytes signature(sig->rs.begin(), sig->rs.end());
    // A recovery id of 1 ends the 65-byte signature with 28.
    signature.push_back(static_cast<std::uint8_t>(27 + sig->recovery_id));
    Bytes out;
    pb_bytes_field(out, 1, raw_data);   // raw_data
    pb_bytes_field(out, 2, signature);  // signature
    return out;
}

}  // namespace brevant::engine::float_wallet
