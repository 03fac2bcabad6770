/*
 * Derives the float's receive addresses from a seed and checks addresses that come from outside.
 * Derivation runs from path to private key to public key, then through the hash and text encoding
 * of the chain. Ethereum and Tron share the same 20-byte key hash and differ in how it is written.
 * normalise_address reverses the encoding to validate, and returns a single spelling for an
 * address that can be written in several letter cases.
 */
#include "float/addresses.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "float/encoding.hpp"
#include "float/hashes.hpp"
#include "float/hd_keys.hpp"

namespace brevant::engine::float_wallet {

namespace {

constexpr std::uint8_t kTronPrefix = 0x41;
constexpr std::uint8_t kP2pkhVersion = 0x00;
constexpr std::uint8_t kP2shVersion = 0x05;
constexpr std::size_t kMaxAddressLength = 100;

Hash20 eth_key_hash(std::span<const std::uint8_t> uncompressed_key) {
    // The first byte of an uncompressed key marks its format and is not hashed. Of the 32-byte
    // digest, bytes 12 to 31 are kept.
    const auto digest = keccak256(uncompressed_key.subspan(1));
    Hash20 out{};
    std::copy(digest.begin() + 12, digest.end(), out.begin());
    return out;
}

}  // namespace

// Unknown numbers give none, so an unchecked value is not cast into the enum.
std::optional<Chain> chain_from_number(std::int64_t n) {
    if (n == 1) return Chain::Btc;
    if (n == 2) return Chain::Eth;
    if (n == 3) return Chain::Tron;
    return std::nullopt;
}

std::optional<Chain> chain_from_name(std::string_view name) {
    if (name == "BTC") return Chain::Btc;
    if (name == "ETH") return Chain::Eth;
    if (name == "TRON") return Chain::Tron;
    return std::nullopt;
}

std::string_view chain_name(Chain c) {
    switch (c) {
        case Chain::Btc:
            return "BTC";
        case Chain::Eth:
            return "ETH";
        case Chain::Tron:
            return "TRON";
    }
    return "";
}

std::string btc_p2wpkh_address(std::span<const std::uint8_t> compressed_key) {
    const auto h = hash160(compressed_key);
    // Witness version 0 with a 20-byte hash is P2WPKH. A failed encoding comes back as an empty
    // string, not as an error.
    return segwit_encode("bc", 0, h).value_or("");
}

std::string eip55(std::string_view hex40) {
    std::string lower;
    for (char c : hex40)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // The hash covers the lower-case text of the digits, not the bytes they spell, so input in
    // either case gives the same result.
    const auto digest = keccak256(bytes_of(lower));
    std::string out = "0x";
    for (std::size_t i = 0; i < lower.size(); ++i) {
        // Digit i is ruled by nibble i of the digest: even positions use the high half of byte i /
        // 2, odd ones the low half, so i = 5 reads the low half of digest[2]. A letter becomes
        // upper case when its nibble is 8 or more.
        const int nibble = (digest[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0xf;
        const char c = lower[i];
        out.push_back(c >= 'a' && c <= 'f' && nibble >= 8 ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

std::string eth_address(std::span<const std::uint8_t> uncompressed_key) {
    return eip55(to_hex(eth_key_hash(uncompressed_key)));
}

std::string tron_address(std::span<const std::uint8_t> uncompressed_key) {
    const auto h = eth_key_hash(uncompressed_key);
    Bytes payload{kTronPrefix};
    payload.insert(payload.end(), h.begin(), h.end());
    return base58check_encode(payload);
}

std::expected<std::string, std::string> normalise_address(Chain chain, std::string_view address) {
    // The length cap applies before any decoding, so long input costs no work.
    if (address.empty() || address.size() > kMaxAddressLength)
        return std::unexpected(fmt::format("This is not a valid {} address.", chain_name(chain)));
    const auto bad =
        std::unexpected(fmt::format("This is not a valid {} address.", chain_name(chain)));
    switch (chain) {
        case Chain::Btc: {
            if (address.size() > 3 && (address.starts_with("bc1") || address.starts_with("BC1"))) {
                auto decoded = segwit_decode("bc", address);
                if (!decoded) return bad;
                // Segwit text means the same in either case, so lower case becomes the one stored
                // form.
                std::string lower;
                for (char c : address)
                    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
                return lower;
            }
            auto payload = base58check_decode(address);
            // One version byte and a 20-byte hash. Base58 is case-sensitive, so the address is
            // returned unchanged.
            if (!payload || payload->size() != 21 ||
                ((*payload)[0] != kP2pkhVersion && (*payload)[0] != kP2shVersion))
                return bad;
            return std::string(address);
        }
        case Chain::Eth: {
            if (address.size() != 42 || !address.starts_with("0x")) return bad;
            const auto hex = address.substr(2);
            // eip55 does not check its input, so the digits are verified first.
            if (!from_hex(hex)) return bad;
            // Decimal digits have no case, so an address without letters counts as both all lower
            // and all upper.
            const bool all_lower = std::none_of(hex.begin(), hex.end(), [](char c) {
                return std::isupper(static_cast<unsigned char>(c));
            });
            const bool all_upper = std::none_of(hex.begin(), hex.end(), [](char c) {
                return std::islower(static_cast<unsigned char>(c));
            });
            auto checked = eip55(hex);
            // Only mixed case carries a checksum to verify; single-case input is accepted and
            // returned in checksum form.
            if (!all_lower && !all_upper && checked != address)
                return std::unexpected("The Ethereum address has a wrong checksum (letter case).");
            return checked;
        }
        case Chain::Tron: {
            auto payload = base58check_decode(address);
            if (!payload || payload->size() != 21 || (*payload)[0] != kTronPrefix) return bad;
            return std::string(address);
        }
    }
    return bad;
}

// The apostrophes mark hardened levels. Purpose 84 is native segwit and 44 the general scheme; the
// second level is the coin type: 0 Bitcoin, 60 Ethereum, 195 Tron.
std::string btc_path(std::uint32_t account) {
    return fmt::format("m/84'/0'/{}'/0/0", account);
}
std::string eth_path(std::uint32_t account) {
    return fmt::format("m/44'/60'/{}'/0/0", account);
}
std::string tron_path(std::uint32_t account) {
    return fmt::format("m/44'/195'/{}'/0/0", account);
}

// The first failure ends the call, so a caller gets all three addresses or an error. Bitcoin asks
// for the compressed public key, the other two for the uncompressed one that eth_key_hash expects.
std::expected<FloatAddresses, std::string> float_addresses(std::span<const std::uint8_t> seed) {
    FloatAddresses out;
    auto btc = derive_path(seed, btc_path(0));
    if (!btc) return std::unexpected(btc.error());
    auto btc_pub = public_key(btc->key.view(), true);
    if (!btc_pub) return std::unexpected(btc_pub.error());
    out.btc = btc_p2wpkh_address(*btc_pub);
    auto eth = derive_path(seed, eth_path(0));
    if (!eth) return std::unexpected(eth.error());
    auto eth_pub = public_key(eth->key.view(), false);
    if (!eth_pub) return std::unexpected(eth_pub.error());
    out.eth = eth_address(*eth_pub);
    auto tron = derive_path(seed, tron_path(0));
    if (!tron) return std::unexpected(tron.error());
    auto tron_pub = public_key(tron->key.view(), false);
    if (!tron_pub) return std::unexpected(tron_pub.error());
    out.tron = tron_address(*tron_pub);
    return out;
}

}  // namespace brevant::engine::float_wallet
