/*
 * Seals the float's seed under a passphrase and opens it again. Both ways run the same stretch
 * over the same salt and limits, then use the resulting key with the box's nonce and the fixed
 * associated text; a difference in any of them makes opening fail. seal_seed draws salt and nonce
 * afresh for each box and stores them in it, as they are needed again and are not secret.
 */
#include "float/seed_box.hpp"

#include <sodium.h>

namespace brevant::engine::float_wallet {

namespace {

// Binds the box to its purpose, so a box of another kind never opens as a seed.
constexpr std::string_view kAssociated = "brevant-float-seed-1";
// Upper bounds on what a stored box may ask for, so that damaged limits cannot tie up the engine
// for long or claim more than 1 GiB.
constexpr std::uint64_t kMaxOps = 20;
constexpr std::uint64_t kMaxMem = 1024ull * 1024 * 1024;

std::expected<SecretBytes, std::string> stretch(std::string_view passphrase,
                                                std::span<const std::uint8_t> salt,
                                                KdfLimits limits) {
    SecretBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    // crypto_pwhash takes the salt as a bare pointer, so a short one would be read past its end;
    // the size is checked first.
    if (salt.size() != crypto_pwhash_SALTBYTES || limits.ops < crypto_pwhash_OPSLIMIT_MIN ||
        limits.ops > kMaxOps || limits.mem_bytes < crypto_pwhash_MEMLIMIT_MIN ||
        limits.mem_bytes > kMaxMem)
        return std::unexpected("bad limits");
    if (crypto_pwhash(key.data(), key.size(), passphrase.data(), passphrase.size(), salt.data(),
                      limits.ops, static_cast<std::size_t>(limits.mem_bytes),
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::unexpected("out of memory");
    return key;
}

}  // namespace

std::expected<SealedSeed, std::string> seal_seed(std::span<const std::uint8_t> seed,
                                                 std::string_view passphrase, KdfLimits limits) {
    SealedSeed box;
    box.limits = limits;
    box.salt.resize(crypto_pwhash_SALTBYTES);
    randombytes_buf(box.salt.data(), box.salt.size());
    box.nonce.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    randombytes_buf(box.nonce.data(), box.nonce.size());
    auto key = stretch(passphrase, box.salt, limits);
    if (!key) return std::unexpected("The seed could not be protected: " + key.error());
    // The output is longer than the seed by the 16-byte tag: a 64-byte seed gives 80 bytes.
    box.cipher.resize(seed.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long len = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        box.cipher.data(), &len, seed.data(), seed.size(),
        reinterpret_cast<const unsigned char*>(kAssociated.data()), kAssociated.size(), nullptr,
        box.nonce.data(), key->data());
    box.cipher.resize(static_cast<std::size_t>(len));
    return box;
}

std::expected<SecretBytes, OpenError> open_seed(const SealedSeed& box,
                                                std::string_view passphrase) {
    // Both sizes are checked before use: the cipher reads a fixed-length nonce, and a box shorter
    // than the tag would make the subtraction below wrap round to a huge size.
    if (box.nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES ||
        box.cipher.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return std::unexpected(OpenError::Damaged);
    auto key = stretch(passphrase, box.salt, box.limits);
    if (!key) return std::unexpected(OpenError::Damaged);
    SecretBytes seed(box.cipher.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long len = 0;
    // The tag check fails alike for a wrong key and for altered bytes, so a changed cipher, nonce
    // or salt of the right size is also reported as a wrong passphrase.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            seed.data(), &len, nullptr, box.cipher.data(), box.cipher.size(),
            reinterpret_cast<const unsigned char*>(kAssociated.data()), kAssociated.size(),
            box.nonce.data(), key->data()) != 0)
        return std::unexpected(OpenError::WrongPassphrase);
    return seed;
}

}  // namespace brevant::engine::float_wallet
