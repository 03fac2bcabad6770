/*
 * Hashes and checks sign-in passwords with libsodium's crypto_pwhash string format. That string
 * carries its own salt and cost settings, so a check needs nothing but the password and the stored
 * string.
 */
#include "auth/password.hpp"

#include <sodium.h>

namespace brevant::engine::auth {

std::expected<std::string, std::string> hash_password(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::unexpected("The password could not be hashed (out of memory).");
    return std::string(out);
}

bool verify_password(std::string_view password, std::string_view stored_hash) {
    // hash_password's buffer counts the terminating NUL, so a string of crypto_pwhash_STRBYTES
    // characters or more cannot have come from it.
    if (stored_hash.empty() || stored_hash.size() >= crypto_pwhash_STRBYTES) return false;
    const std::string hash(stored_hash);  // needs its terminating NUL
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool verify_against_nobody(std::string_view password) {
    // Made once, with the same settings as real hashes, from a password nobody knows.
    static const std::string nobody = [] {
        std::string secret(32, '\0');
        randombytes_buf(secret.data(), secret.size());
        return hash_password(secret).value_or(std::string());
    }();
    (void)verify_password(password, nobody);
    return false;
}

}  // namespace brevant::engine::auth
