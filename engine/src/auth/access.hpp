#pragma once
// The check every data endpoint and the hub make: a valid, unexpired token of the open vault.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "auth/jwt.hpp"
#include "vault/vault_store.hpp"

namespace brevant::engine::auth {

inline constexpr std::string_view kSignInFirst =
    "Sign in first: the request carries no valid access token.";

std::int64_t unix_now();

std::expected<Claims, std::string> check_access_token(vault::VaultStore& vaults,
                                                      std::string_view token);

// One connection's memory of the token it sent last: a keep-alive connection sending the same
// token again skips its decoding and signature check while the vault it was checked against is
// still open, the token has not expired, and the check is younger than kRecheckAfter.
class AccessCache {
  public:
    static constexpr std::int64_t kRecheckAfterSeconds = 60;
    std::expected<Claims, std::string> check(vault::VaultStore& vaults, std::string_view token);

  private:
    std::string token_;
    Claims claims_;
    std::uint64_t generation_ = 0;
    std::int64_t checked_at_ = 0;
    bool valid_ = false;
};

}  // namespace brevant::engine::auth
