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

}  // namespace brevant::engine::auth
