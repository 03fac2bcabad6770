/*
 * Turns the parts of a request and the account secret into the base64 values that authenticate it.
 * prehash joins the signed parts, hmac_sha256 digests them under the secret, and base64 makes the
 * raw digest printable; the passphrase goes straight to the digest without prehash.
 */
#include "exchange/kucoin_signing.hpp"

#include <sodium.h>

#include <vector>

namespace brevant::engine::exchange {

std::string base64(std::string_view bytes) {
    const auto variant = sodium_base64_VARIANT_ORIGINAL;
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    // The encoded length counts the terminating NUL, so the string is cut there: a 32-byte digest
    // gives 44 characters, not 45.
    out.resize(out.find('\0'));
    return out;
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
    // The multi-part form takes a key of any length, where the one-call form expects exactly 32
    // bytes.
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                                key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
    std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
    // The state is derived from the secret, so it is wiped before its stack space is reused.
    sodium_memzero(&state, sizeof state);
    return mac;
}

// No separator goes between the parts, so each must match the bytes sent exactly.
std::string prehash(std::string_view timestamp_ms, std::string_view method,
                    std::string_view path_with_query, std::string_view body) {
    std::string out;
    out.reserve(timestamp_ms.size() + method.size() + path_with_query.size() + body.size());
    out.append(timestamp_ms).append(method).append(path_with_query).append(body);
    return out;
}

std::string request_signature(std::string_view secret, std::string_view timestamp_ms,
                              std::string_view method, std::string_view path_with_query,
                              std::string_view body) {
    return base64(hmac_sha256(secret, prehash(timestamp_ms, method, path_with_query, body)));
}

std::string signed_passphrase(std::string_view secret, std::string_view passphrase) {
    return base64(hmac_sha256(secret, passphrase));
}

}  // namespace brevant::engine::exchange
