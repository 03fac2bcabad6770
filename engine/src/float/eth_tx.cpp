/*
 * Builds the bytes of an Ethereum transfer from the inside out: single fields are encoded first,
 * then joined under a list header, then prefixed with the type byte. Signing hashes that unsigned
 * form, then encodes the same fields again with the signature added. The remaining functions
 * convert hashes and amounts to and from text.
 */
#include "float/eth_tx.hpp"

#include <optional>
#include <string_view>

#include "float/encoding.hpp"
#include "float/message_signature.hpp"

namespace brevant::engine::float_wallet {

namespace {

// Below 56 the length sits in the first byte; from there on that byte tells how many length bytes
// follow. With base 0x80, 1024 gives b9 04 00.
Bytes rlp_header(std::size_t length, std::uint8_t short_base) {
    if (length < 56) return Bytes{static_cast<std::uint8_t>(short_base + length)};
    Bytes len;
    for (std::size_t n = length; n > 0; n >>= 8)
        len.insert(len.begin(), static_cast<std::uint8_t>(n));
    Bytes out{static_cast<std::uint8_t>(short_base + 55 + len.size())};
    out.insert(out.end(), len.begin(), len.end());
    return out;
}

}  // namespace

Bytes rlp_bytes(std::span<const std::uint8_t> b) {
    // A single byte below 0x80 is its own encoding; RLP does not allow a header on it.
    if (b.size() == 1 && b[0] < 0x80) return Bytes{b[0]};
    Bytes out = rlp_header(b.size(), 0x80);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Zero leaves no bytes and so encodes as the empty string, 0x80, not as a 0x00 byte.
Bytes rlp_uint(Wei v) {
    Bytes be;
    for (; v > 0; v >>= 8) be.insert(be.begin(), static_cast<std::uint8_t>(v & 0xff));
    return rlp_bytes(be);
}

// Items must already be encoded; they are joined unchanged.
Bytes rlp_list(std::span<const Bytes> items) {
    std::size_t total = 0;
    for (const auto& i : items) total += i.size();
    Bytes out = rlp_header(total, 0xc0);
    for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
    return out;
}

namespace {

// The order is fixed by EIP-1559, and the last item is an empty access list. The address goes
// through rlp_bytes so that its leading zeros stay.
std::vector<Bytes> unsigned_fields(const EthTransfer& tx) {
    return {rlp_uint(tx.chain_id), rlp_uint(tx.nonce), rlp_uint(tx.max_priority_fee),
            rlp_uint(tx.max_fee),  rlp_uint(tx.gas),   rlp_bytes(tx.to),
            rlp_uint(tx.value),    rlp_bytes(tx.data), rlp_list(std::vector<Bytes>{})};
}

}  // namespace

Bytes eth_signing_payload(const EthTransfer& tx) {
    Bytes out{0x02};
    const auto body = rlp_list(unsigned_fields(tx));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::expected<Bytes, std::string> eth_sign_transfer(const EthTransfer& tx,
                                                    std::span<const std::uint8_t> key) {
    auto sig = sign_digest(key, keccak256(eth_signing_payload(tx)));
    if (!sig) return std::unexpected(sig.error());
    auto fields = unsigned_fields(tx);
    // The lowest bit of the recovery id is the y parity, which goes before r and s.
    fields.push_back(rlp_uint(static_cast<Wei>(sig->recovery_id & 1)));
    // r and s are integers in RLP: leading zero bytes are dropped.
    for (int half = 0; half < 2; ++half) {
        std::span<const std::uint8_t> part(sig->rs.data() + 32 * half, 32);
        while (!part.empty() && part.front() == 0) part = part.subspan(1);
        fields.push_back(rlp_bytes(part));
    }
    Bytes out{0x02};
    const auto body = rlp_list(fields);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::string eth_tx_hash(std::span<const std::uint8_t> raw) {
    return "0x" + to_hex(keccak256(raw));
}

std::optional<Wei> parse_quantity(std::string_view text) {
    // 32 digits fill 128 bits, so the shift below cannot lose any. Leading zeros count too: a
    // value padded to 64 digits is refused. "0x5208" gives 21000.
    if (!text.starts_with("0x") || text.size() < 3 || text.size() > 2 + 32) return std::nullopt;
    Wei v = 0;
    for (char c : text.substr(2)) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = (v << 4) | static_cast<Wei>(d);
    }
    return v;
}

std::string wei_digits(Wei v) {
    // The loop writes nothing for zero, so it is answered here.
    if (v == 0) return "0";
    std::string out;
    for (; v > 0; v /= 10)
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    return out;
}

}  // namespace brevant::engine::float_wallet
