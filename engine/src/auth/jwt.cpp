/*
 * Builds and checks tokens made of three base64url parts joined by dots: header, payload and
 * signature. sign_token serialises the claims and signs the encoded text; verify_token splits the
 * token, compares the signature and only then decodes and parses the JSON. Both compute the MAC
 * over the encoded header and payload with the dot between them, so checking needs no second
 * serialisation that might differ in its bytes.
 */
#include "auth/jwt.hpp"

#include <sodium.h>

#include <boost/json.hpp>

namespace brevant::engine::auth {

namespace json = boost::json;

namespace {

// The init call takes the key's length, so the secret may have any size, while sodium's one-shot
// function expects a fixed-size key. The result is raw bytes, not text.
std::string hmac_sha256(std::string_view message, std::string_view secret) {
    std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()),
                                secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
    return mac;
}

constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

// Accepts whole JSON numbers only: 1700000000 is read, while 1700000000.5 or a quoted number gives
// nullopt. An unsigned value above INT64_MAX is refused as well, since the cast would turn it
// negative.
std::optional<std::int64_t> integer_member(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->as_int64();
    if (v->is_uint64() && v->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v->as_uint64());
    return std::nullopt;
}

// A missing member and one of another type both give an empty string, so callers cannot tell them
// apart.
std::string string_member(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    // The length includes the NUL that sodium writes: 3 bytes need 4 characters plus 1, and the
    // resize below cuts 5 back to 4.
    const std::size_t len =
        sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::string out(len, '\0');
    sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(len - 1);  // the terminating NUL
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    // Decoded bytes are never more than the characters they came from, so the text's size is room
    // enough.
    std::string out(text.size(), '\0');
    std::size_t written = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium reports success even when it stopped at a foreign character, so
    // the pointer must also be compared with the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &written, &end,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(written);
    return out;
}

std::string sign_token(const Claims& claims, std::string_view secret) {
    json::object payload;
    payload["sub"] = claims.subject;
    payload["role"] = claims.role;
    payload["iat"] = claims.issued_at;
    payload["exp"] = claims.expires_at;
    std::string token =
        base64url_encode(kHeader) + "." + base64url_encode(json::serialize(payload));
    const std::string signature = base64url_encode(hmac_sha256(token, secret));
    return token + "." + signature;
}

std::expected<Claims, std::string> verify_token(std::string_view token, std::string_view secret,
                                                std::int64_t now) {
    const auto first = token.find('.');
    // Without a first dot, npos is passed on, so the next test covers both missing dots. Searching
    // from npos + 1 would wrap round to the start.
    const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return std::unexpected("The token is not a JWT.");
    const std::string_view signed_part = token.substr(0, second);
    const auto signature = base64url_decode(token.substr(second + 1));
    const std::string expected = hmac_sha256(signed_part, secret);
    // The sizes are compared first because sodium_memcmp reads expected.size() bytes from both
    // sides and would run past the end of a shorter signature.
    if (!signature || signature->size() != expected.size() ||
        sodium_memcmp(signature->data(), expected.data(), expected.size()) != 0)
        return std::unexpected("The token signature is not valid.");

    const auto header_text = base64url_decode(token.substr(0, first));
    // In "a.b.c" the dots are at 1 and 3, so the payload starts at 2 and has 3 - 1 - 1 = 1
    // character.
    const auto payload_text = base64url_decode(token.substr(first + 1, second - first - 1));
    if (!header_text || !payload_text) return std::unexpected("The token is not a JWT.");
    boost::system::error_code ec;
    const auto header = json::parse(*header_text, ec);
    // The header does not choose the method: the MAC above is HMAC-SHA256 whatever it says, and a
    // header naming another algorithm is refused.
    if (ec || !header.is_object() || string_member(header.as_object(), "alg") != "HS256")
        return std::unexpected("The token algorithm is not accepted.");
    const auto payload = json::parse(*payload_text, ec);
    if (ec || !payload.is_object()) return std::unexpected("The token payload is not valid.");
    const auto& o = payload.as_object();
    const auto exp = integer_member(o, "exp");
    if (!exp) return std::unexpected("The token has no expiry.");
    // The expiry second itself is already too late: with exp 1000, a token passes at 999 and fails
    // at 1000.
    if (*exp <= now) return std::unexpected("The token has expired.");
    // Only exp is required; an absent subject or role becomes an empty string and an absent iat
    // becomes 0.
    return Claims{.subject = string_member(o, "sub"),
                  .role = string_member(o, "role"),
                  .issued_at = integer_member(o, "iat").value_or(0),
                  .expires_at = *exp};
}

}  // namespace brevant::engine::auth
