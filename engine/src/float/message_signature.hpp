#pragma once
// Checks that a signed text message comes from the key behind an address: Bitcoin's signed
// messages (65-byte compact form, base64), Ethereum's personal_sign and Tron's signed messages
// ("0x" and 130 hexadecimal digits). Each recovers the public key and compares its address.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "float/addresses.hpp"
#include "float/hashes.hpp"

namespace brevant::engine::float_wallet {

// The digests each chain signs for a text message.
Hash32 bitcoin_message_digest(std::string_view message);
Hash32 ethereum_message_digest(std::string_view message);
Hash32 tron_message_digest(std::string_view message);

// Success when `signature` over `message` recovers to `address` (already normalised); else the
// sentence to show.
std::expected<void, std::string> verify_message(Chain chain, std::string_view address,
                                                std::string_view message,
                                                std::string_view signature);

// Signs a digest with a private key: the 64 bytes r and s and the recovery id (0 to 3), with the
// deterministic nonce. Signs the float's Ethereum transactions; never with outside input as the
// key.
struct RecoverableSignature {
    std::array<std::uint8_t, 64> rs{};
    int recovery_id = 0;
};
std::expected<RecoverableSignature, std::string> sign_digest(std::span<const std::uint8_t> key,
                                                             const Hash32& digest);

}  // namespace brevant::engine::float_wallet
