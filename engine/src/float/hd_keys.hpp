#pragma once
// Hierarchical deterministic keys: the master key of a seed and its children along paths such as
// m/84'/0'/0'/0/0, on secp256k1 through libsecp256k1.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "float/secret.hpp"

struct secp256k1_context_struct;

namespace brevant::engine::float_wallet {

inline constexpr std::uint32_t kHardened = 0x80000000u;

// The process's one libsecp256k1 context, randomised once; safe to share between threads for
// the calls made here.
const secp256k1_context_struct* secp_context();

struct ExtendedKey {
    SecretBytes key;         // 32-byte private key
    SecretBytes chain_code;  // 32 bytes
    std::uint8_t depth = 0;
    std::array<std::uint8_t, 4> parent_fingerprint{};
    std::uint32_t child_number = 0;
};

std::expected<ExtendedKey, std::string> master_key(std::span<const std::uint8_t> seed);
std::expected<ExtendedKey, std::string> derive_child(const ExtendedKey& parent,
                                                     std::uint32_t index);
// "m/44'/60'/0'/0/0" ("h" marks hardened too); at most 10 levels.
std::expected<std::vector<std::uint32_t>, std::string> parse_path(std::string_view path);
std::expected<ExtendedKey, std::string> derive_path(std::span<const std::uint8_t> seed,
                                                    std::string_view path);

// 33-byte compressed or 65-byte uncompressed public key of a private key.
std::expected<Bytes, std::string> public_key(std::span<const std::uint8_t> private_key,
                                             bool compressed);
// The standard's "xprv…" and "xpub…" texts (main network).
std::string serialize_xprv(const ExtendedKey& key);
std::string serialize_xpub(const ExtendedKey& key);

}  // namespace brevant::engine::float_wallet
