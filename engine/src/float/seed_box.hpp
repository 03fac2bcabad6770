#pragma once
// The seed at rest: sealed with XChaCha20-Poly1305 under a key that Argon2id stretches from the
// passphrase. The limits are stored with each box so a later change of the defaults still opens
// older boxes.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "float/secret.hpp"

namespace brevant::engine::float_wallet {

struct KdfLimits {
    // Three passes over 64 MiB: about a third of a second on a desktop core, so an unlock is
    // barely felt while each guess costs an attacker the same time and memory.
    std::uint64_t ops = 3;
    std::uint64_t mem_bytes = 64ull * 1024 * 1024;
};

struct SealedSeed {
    Bytes salt;
    Bytes nonce;
    Bytes cipher;  // sealed seed with its 16-byte tag
    KdfLimits limits;
};

enum class OpenError { WrongPassphrase, Damaged };

std::expected<SealedSeed, std::string> seal_seed(std::span<const std::uint8_t> seed,
                                                 std::string_view passphrase,
                                                 KdfLimits limits = {});
std::expected<SecretBytes, OpenError> open_seed(const SealedSeed& box, std::string_view passphrase);

}  // namespace brevant::engine::float_wallet
