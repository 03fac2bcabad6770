/*
 * Wraps Crypto++ digests, HMAC and PBKDF2 as one-call functions over byte spans, with no state
 * kept between calls. Plain digests return fixed-size arrays, while HMAC and PBKDF2 results, which
 * can be key material, come back as SecretBytes.
 */
#include "float/hashes.hpp"

#include <crypto++/hmac.h>
#include <crypto++/keccak.h>
#include <crypto++/pwdbased.h>
#include <crypto++/ripemd.h>
#include <crypto++/sha.h>

namespace brevant::engine::float_wallet {

Hash32 sha256(std::span<const std::uint8_t> data) {
    Hash32 out{};
    CryptoPP::SHA256().CalculateDigest(out.data(), data.data(), data.size());
    return out;
}

// The second pass hashes the 32 raw bytes of the first digest, not their hex text.
Hash32 sha256d(std::span<const std::uint8_t> data) {
    const auto once = sha256(data);
    return sha256(once);
}

Hash20 hash160(std::span<const std::uint8_t> data) {
    const auto inner = sha256(data);
    Hash20 out{};
    CryptoPP::RIPEMD160().CalculateDigest(out.data(), inner.data(), inner.size());
    return out;
}

Hash32 keccak256(std::span<const std::uint8_t> data) {
    Hash32 out{};
    CryptoPP::Keccak_256().CalculateDigest(out.data(), data.data(), data.size());
    return out;
}

// The result is 64 bytes long; key derivation splits it into two halves of 32.
SecretBytes hmac_sha512(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    SecretBytes out(CryptoPP::SHA512::DIGESTSIZE);
    CryptoPP::HMAC<CryptoPP::SHA512> mac(key.data(), key.size());
    mac.CalculateDigest(out.data(), data.data(), data.size());
    return out;
}

SecretBytes pbkdf2_sha512(std::string_view password, std::string_view salt, unsigned iterations,
                          std::size_t length) {
    SecretBytes out(length);
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA512> kdf;
    const auto pw = bytes_of(password);
    const auto s = bytes_of(salt);
    // The 0 is Crypto++'s purpose byte, which PBKDF2 does not use.
    kdf.DeriveKey(out.data(), out.size(), 0, pw.data(), pw.size(), s.data(), s.size(), iterations);
    return out;
}

}  // namespace brevant::engine::float_wallet
