#pragma once
// Access tokens: compact JWTs signed with HMAC-SHA256 under the open vault's secret.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::auth {

struct Claims {
    std::string subject;  // the person's e-mail (empty for the bootstrap sign-in of an empty vault)
    std::string role;     // the person's privilege, e.g. "ADMIN"
    std::int64_t issued_at = 0;   // seconds since the epoch
    std::int64_t expires_at = 0;  // seconds since the epoch
};

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

std::string sign_token(const Claims& claims, std::string_view secret);

// Checks the form, the algorithm, the signature (in constant time) and `exp` against `now`.
std::expected<Claims, std::string> verify_token(std::string_view token, std::string_view secret,
                                                std::int64_t now);

}  // namespace brevant::engine::auth
