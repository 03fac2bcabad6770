#pragma once
// The hash functions the float's keys and addresses use, all from Crypto++.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "float/secret.hpp"

namespace brevant::engine::float_wallet {

using Hash32 = std::array<std::uint8_t, 32>;
using Hash20 = std::array<std::uint8_t, 20>;

Hash32 sha256(std::span<const std::uint8_t> data);
Hash32 sha256d(std::span<const std::uint8_t> data);
// RIPEMD-160 of SHA-256: Bitcoin's key and script hash.
Hash20 hash160(std::span<const std::uint8_t> data);
// The original Keccak-256 (Ethereum's), not the standardised SHA3-256.
Hash32 keccak256(std::span<const std::uint8_t> data);
SecretBytes hmac_sha512(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
SecretBytes pbkdf2_sha512(std::string_view password, std::string_view salt, unsigned iterations,
                          std::size_t length);

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace brevant::engine::float_wallet
