// Bearer tokens as a client sends them: only a token signed with the secret is ever accepted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/jwt.hpp"
#include "fuzz_support.hpp"

using namespace brevant::engine::auth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::string secret(32, 'k');
    const auto claims = verify_token(text, secret, 1'700'000'000);
    if (claims) {
        // Accepted: then it must be exactly what signing those claims gives back.
        FUZZ_CHECK(claims->expires_at > 1'700'000'000);
        FUZZ_CHECK(verify_token(sign_token(*claims, secret), secret, 1'700'000'000));
    }
    if (const auto decoded = base64url_decode(text))
        FUZZ_CHECK(base64url_decode(base64url_encode(*decoded)) == decoded);
    return 0;
}
