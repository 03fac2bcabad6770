#pragma once
// Receive addresses of the three chains the float serves, from public keys, and the checks an
// address typed or read elsewhere must pass.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "float/secret.hpp"

namespace brevant::engine::float_wallet {

enum class Chain { Btc = 1, Eth = 2, Tron = 3 };

std::optional<Chain> chain_from_number(std::int64_t n);
std::optional<Chain> chain_from_name(std::string_view name);
std::string_view chain_name(Chain c);

// Native segwit (P2WPKH, "bc1q…") of a 33-byte compressed key.
std::string btc_p2wpkh_address(std::span<const std::uint8_t> compressed_key);
// "0x" and the mixed-case checksum form, of a 65-byte uncompressed key.
std::string eth_address(std::span<const std::uint8_t> uncompressed_key);
// The EIP-55 form of 40 hexadecimal digits (either case).
std::string eip55(std::string_view hex40);
// "T…" (Base58Check of 0x41 and the key's 20-byte Keccak tail).
std::string tron_address(std::span<const std::uint8_t> uncompressed_key);

// The address as the float keeps it, when it is a valid address of `chain`: Bitcoin P2WPKH,
// P2SH or P2PKH of the main network (segwit lower-cased); Ethereum "0x" and 40 hexadecimal
// digits, a mixed-case one only with a good checksum, kept in checksum form; Tron Base58Check
// with the 0x41 prefix. Otherwise the sentence to show.
std::expected<std::string, std::string> normalise_address(Chain chain, std::string_view address);

struct FloatAddresses {
    std::string btc;
    std::string eth;
    std::string tron;
};
// The float's own addresses (account 0, first receive address on each chain).
std::expected<FloatAddresses, std::string> float_addresses(std::span<const std::uint8_t> seed);

// The derivation paths of account `n`.
std::string btc_path(std::uint32_t account);
std::string eth_path(std::uint32_t account);
std::string tron_path(std::uint32_t account);

}  // namespace brevant::engine::float_wallet
