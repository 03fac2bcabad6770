/*
 * Decides whether a request's token is accepted. check_access_token makes the full check against
 * the open vault's secret, and AccessCache::check answers from the last accepted token while all
 * conditions of that result still hold.
 */
#include "auth/access.hpp"

#include <chrono>

namespace brevant::engine::auth {

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::expected<Claims, std::string> check_access_token(vault::VaultStore& vaults,
                                                      std::string_view token) {
    if (token.empty()) return std::unexpected(std::string(kSignInFirst));
    auto* vault = vaults.current();
    if (!vault) return std::unexpected("No vault is open; open a vault and sign in.");
    auto claims = verify_token(token, vault->token_secret, unix_now());
    if (!claims) return std::unexpected(std::string(kSignInFirst));
    return claims;
}

std::expected<Claims, std::string> AccessCache::check(vault::VaultStore& vaults,
                                                      std::string_view token) {
    const auto now = unix_now();
    // Expiry is tested again because a stored result can outlast its token: checked at 100 with
    // expiry 130, it is no longer used at 130, though just 30 seconds old.
    if (valid_ && token == token_ && vaults.current() && vaults.generation() == generation_ &&
        now < claims_.expires_at && now - checked_at_ < kRecheckAfterSeconds)
        return claims_;
    // Cleared before the full check, so that a failed one leaves nothing to reuse.
    valid_ = false;
    auto claims = check_access_token(vaults, token);
    if (!claims) return claims;
    token_ = std::string(token);
    claims_ = *claims;
    generation_ = vaults.generation();
    checked_at_ = now;
    valid_ = true;
    return claims;
}

}  // namespace brevant::engine::auth
