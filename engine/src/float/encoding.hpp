#pragma once
// Text forms of keys and addresses: hexadecimal, Base58Check and Bech32/Bech32m (segwit).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "float/secret.hpp"

namespace brevant::engine::float_wallet {

std::string to_hex(std::span<const std::uint8_t> data);
// Even-length hexadecimal, either case; nullopt for anything else.
std::optional<Bytes> from_hex(std::string_view text);

// Base58 of the payload followed by the first four bytes of its double SHA-256.
std::string base58check_encode(std::span<const std::uint8_t> payload);
// The payload when the text is Base58 with a good checksum; addresses are short, so longer texts
// are refused before any work.
std::optional<Bytes> base58check_decode(std::string_view text);

struct SegwitProgram {
    int version = 0;
    Bytes program;
};
// A segwit address: Bech32 for version 0, Bech32m for later versions.
std::optional<std::string> segwit_encode(std::string_view hrp, int version,
                                         std::span<const std::uint8_t> program);
// Checks the checksum, the case rule, the human-readable part and the program's size.
std::optional<SegwitProgram> segwit_decode(std::string_view hrp, std::string_view address);

}  // namespace brevant::engine::float_wallet
