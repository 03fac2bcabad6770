/*
 * Checks that a signed text message belongs to an address on Bitcoin, Ethereum or Tron, and signs
 * digests with a private key. A check needs no public key: the message is hashed with the chain's
 * prefix, the key is recovered from signature and digest, and the address derived from it is
 * compared with the given one. verify_message limits the message and picks the path for the chain;
 * the digest functions can also be used alone.
 */
#include "float/message_signature.hpp"

#include <secp256k1.h>
#include <secp256k1_recovery.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "float/encoding.hpp"
#include "float/hd_keys.hpp"

namespace brevant::engine::float_wallet {

namespace {

constexpr std::string_view kBitcoinMagic = "Bitcoin Signed Message:\n";
constexpr std::size_t kMaxMessageBytes = 4096;
// The base64 of 65 bytes takes 88 characters, so this only stops oversized input before it is
// decoded.
constexpr std::size_t kMaxSignatureText = 200;

// Bitcoin's variable-length size prefix; messages are bounded well below 0x10000 bytes.
void put_varint(std::string& out, std::size_t n) {
    if (n < 0xfd) {
        out.push_back(static_cast<char>(n));
    } else {
        // The marker byte is followed by the size in two bytes, low byte first: 300 is 0x012c and
        // becomes fd 2c 01.
        out.push_back(static_cast<char>(0xfd));
        out.push_back(static_cast<char>(n & 0xff));
        out.push_back(static_cast<char>((n >> 8) & 0xff));
    }
}

Hash32 prefixed_keccak(std::string_view prefix, std::string_view message) {
    std::string data(prefix);
    // The size goes in as decimal text and counts bytes, not characters: "hello" adds "5" and then
    // "hello".
    data += std::to_string(message.size());
    data.append(message);
    return keccak256(bytes_of(data));
}

// rs has to hold 64 bytes, r and then s: the library gets only the pointer and cannot check the
// length. Both callers cut their span to that size.
std::expected<Bytes, std::string> recover(std::span<const std::uint8_t> rs, int recovery_id,
                                          const Hash32& digest, bool compressed) {
    // Checked first because libsecp256k1 treats an id outside 0 to 3 as a misuse of its interface,
    // which by default aborts the process.
    if (recovery_id < 0 || recovery_id > 3) return std::unexpected("bad recovery id");
    secp256k1_ecdsa_recoverable_signature sig;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(secp_context(), &sig, rs.data(),
                                                             recovery_id))
        return std::unexpected("unparsable");
    secp256k1_pubkey pub;
    if (!secp256k1_ecdsa_recover(secp_context(), &pub, &sig, digest.data()))
        return std::unexpected("unrecoverable");
    // A compressed key takes 33 bytes, an uncompressed one 65. The choice matters because the two
    // forms hash to different addresses.
    Bytes out(compressed ? 33 : 65);
    std::size_t len = out.size();
    secp256k1_ec_pubkey_serialize(secp_context(), out.data(), &len, &pub,
                                  compressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    return out;
}

const std::string kMismatch = "The signature does not belong to this address.";

std::expected<void, std::string> verify_bitcoin(std::string_view address, std::string_view message,
                                                std::string_view signature) {
    const auto bad = std::unexpected(
        std::string("The Bitcoin signature must be base64 of a 65-byte signed-message signature."));
    if (signature.size() > kMaxSignatureText) return bad;
    std::array<std::uint8_t, 65> raw{};
    std::size_t len = 0;
    // With no end pointer given, libsodium fails on trailing characters that are not base64, and
    // also when the result exceeds the buffer. A shorter result is no failure for it, so the
    // length is compared as well.
    if (sodium_base642bin(raw.data(), raw.size(), signature.data(), signature.size(), nullptr, &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len != raw.size())
        return bad;
    const int header = raw[0];
    if (header < 27 || header > 42) return bad;
    // The header carries the id in steps of four: 32 gives 5 & 3 = 1, and 39 gives 12 & 3 = 0.
    const int recovery_id = (header - 27) & 3;
    // 27-30 uncompressed key; 31-34 compressed; 35-42 compressed keys of segwit addresses.
    const bool compressed = header >= 31;
    auto pub = recover(std::span(raw).subspan(1), recovery_id, bitcoin_message_digest(message),
                       compressed);
    if (!pub) return std::unexpected(kMismatch);
    const auto key_hash = hash160(*pub);
    if (address.starts_with("bc1")) {
        // Segwit key hashes are made from compressed keys only. The header is not tied to the kind
        // of address, so 31 and 39 are both accepted here.
        if (!compressed) return std::unexpected(kMismatch);
        return btc_p2wpkh_address(*pub) == address ? std::expected<void, std::string>{}
                                                   : std::unexpected(kMismatch);
    }
    auto payload = base58check_decode(address);
    // One version byte and a 20-byte hash. Version 0x00 is a plain key hash and is compared
    // directly.
    if (!payload || payload->size() != 21) return std::unexpected(kMismatch);
    Hash20 expected_hash{};
    if ((*payload)[0] == 0x00) {
        expected_hash = key_hash;
    } else {
        // P2SH wrapping P2WPKH: the script 0x00 0x14 <key hash>.
        if (!compressed) return std::unexpected(kMismatch);
        std::array<std::uint8_t, 22> script{0x00, 0x14};
        std::copy(key_hash.begin(), key_hash.end(), script.begin() + 2);
        expected_hash = hash160(script);
    }
    // Starts at the second byte to skip the version.
    return std::equal(expected_hash.begin(), expected_hash.end(), payload->begin() + 1)
               ? std::expected<void, std::string>{}
               : std::unexpected(kMismatch);
}

std::expected<void, std::string> verify_keccak_chain(Chain chain, std::string_view address,
                                                     std::string_view message,
                                                     std::string_view signature) {
    const auto bad = std::unexpected(
        std::string("The signature must be 0x followed by 130 hexadecimal characters."));
    // 132 is the 0x plus two characters for each of the 65 bytes: r, s and the final v.
    if (signature.size() != 132 || !signature.starts_with("0x")) return bad;
    auto raw = from_hex(signature.substr(2));
    if (!raw || raw->size() != 65) return bad;
    int v = (*raw)[64];
    // Wallets write v as 0 or 1, or as 27 or 28; both become 0 or 1, so 28 gives 1. A 29 gives 2
    // and is refused.
    if (v >= 27) v -= 27;
    if (v < 0 || v > 1) return bad;
    const auto digest =
        chain == Chain::Eth ? ethereum_message_digest(message) : tron_message_digest(message);
    auto pub = recover(std::span(*raw).first(64), v, digest, false);
    if (!pub) return std::unexpected(kMismatch);
    if (chain == Chain::Eth) {
        const auto got = eth_address(*pub);
        // The case of the letters in an Ethereum address is only a checksum, so it is ignored.
        // Tron's base58 addresses are case-sensitive and are compared exactly below.
        auto lower = [](std::string s) {
            for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        return lower(got) == lower(std::string(address)) ? std::expected<void, std::string>{}
                                                         : std::unexpected(kMismatch);
    }
    return tron_address(*pub) == address ? std::expected<void, std::string>{}
                                         : std::unexpected(kMismatch);
}

}  // namespace

// The hashed data is the byte 0x18 (the prefix has 24 characters), the prefix, the message size as
// varint and the message.
Hash32 bitcoin_message_digest(std::string_view message) {
    std::string data;
    put_varint(data, kBitcoinMagic.size());
    data.append(kBitcoinMagic);
    put_varint(data, message.size());
    data.append(message);
    return sha256d(bytes_of(data));
}

Hash32 ethereum_message_digest(std::string_view message) {
    // The literal is split after \x19 because the E that follows is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    return prefixed_keccak(
        "\x19"
        "Ethereum Signed Message:\n",
        message);
}

Hash32 tron_message_digest(std::string_view message) {
    return prefixed_keccak(
        "\x19"
        "TRON Signed Message:\n",
        message);
}

std::expected<void, std::string> verify_message(Chain chain, std::string_view address,
                                                std::string_view message,
                                                std::string_view signature) {
    // The limit is checked before anything is hashed; exactly 4096 bytes still pass.
    if (message.size() > kMaxMessageBytes)
        return std::unexpected(std::string("The message is too long."));
    if (chain == Chain::Btc) return verify_bitcoin(address, message, signature);
    return verify_keccak_chain(chain, address, message, signature);
}

// Signs the digest as it is, so the caller has to hash the message first. Passing no nonce
// function selects the library's deterministic default: the same key and digest give the same
// signature.
std::expected<RecoverableSignature, std::string> sign_digest(std::span<const std::uint8_t> key,
                                                             const Hash32& digest) {
    if (key.size() != 32) return std::unexpected("The private key has a wrong size.");
    secp256k1_ecdsa_recoverable_signature sig;
    // Fails for a key that is zero or not below the curve order, even though its size is right.
    if (!secp256k1_ecdsa_sign_recoverable(secp_context(), &sig, digest.data(), key.data(), nullptr,
                                          nullptr))
        return std::unexpected("The digest could not be signed.");
    RecoverableSignature out;
    // The recovery id is the bare number from 0 to 3; an offset such as 27 is not added here.
    secp256k1_ecdsa_recoverable_signature_serialize_compact(secp_context(), out.rs.data(),
                                                            &out.recovery_id, &sig);
    return out;
}

}  // namespace brevant::engine::float_wallet
