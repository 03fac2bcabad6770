/*
 * Checks that sign_token and verify_token agree on tokens of three base64url parts joined by dots:
 * header, payload and an HMAC-SHA256 over the first two. The current time is an argument, so
 * expiry is tested with small fixed numbers and no clock.
 */
#include "auth/jwt.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

namespace brevant::engine::auth {
namespace {

const std::string kSecret(32, 'k');

Claims sample(std::int64_t exp) {
    return Claims{.subject = "a@b.c", .role = "ADMIN", .issued_at = 100, .expires_at = exp};
}

TEST(Jwt, RoundTripKeepsTheClaims) {
    // sodium_init gives 0 the first time and 1 when the library is already set up; only a negative
    // result is a failure.
    ASSERT_GE(sodium_init(), 0);
    const auto token = sign_token(sample(2000), kSecret);
    auto claims = verify_token(token, kSecret, 1000);
    ASSERT_TRUE(claims) << claims.error();
    EXPECT_EQ(claims->subject, "a@b.c");
    EXPECT_EQ(claims->role, "ADMIN");
    EXPECT_EQ(claims->issued_at, 100);
    EXPECT_EQ(claims->expires_at, 2000);
}

TEST(Jwt, HeaderIsHs256AndPayloadCarriesExpInSeconds) {
    const auto token = sign_token(sample(2000), kSecret);
    const auto header = base64url_decode(token.substr(0, token.find('.')));
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, R"({"alg":"HS256","typ":"JWT"})");
    const auto first = token.find('.');
    // The payload lies between the first and the last dot, hence the start at first + 1 and the
    // length less one.
    const auto payload = base64url_decode(token.substr(first + 1, token.rfind('.') - first - 1));
    ASSERT_TRUE(payload);
    EXPECT_NE(payload->find(R"("exp":2000)"), std::string::npos);
}

TEST(Jwt, RefusesExpiredForeignAndDamagedTokens) {
    const auto token = sign_token(sample(2000), kSecret);
    EXPECT_FALSE(verify_token(token, kSecret, 2000));  // exp is exclusive
    EXPECT_FALSE(verify_token(token, std::string(32, 'x'), 1000));
    std::string tampered = token;
    // Flips one bit in the third character of the payload, so the signature no longer fits the
    // signed text.
    tampered[token.find('.') + 3] ^= 1;
    EXPECT_FALSE(verify_token(tampered, kSecret, 1000));
    // Too few parts, too many parts, empty parts, and characters outside the base64url alphabet.
    for (const char* bad : {"", "a.b", "a.b.c.d", "...", "eyJ.eyJ.!!"})
        EXPECT_FALSE(verify_token(bad, kSecret, 1000)) << bad;
}

TEST(Jwt, RefusesOtherAlgorithmsAndMissingExpiry) {
    const auto sign = [](std::string header, std::string payload) {
        // Correctly signed tokens whose contents must still be refused.
        std::string part = base64url_encode(header) + "." + base64url_encode(payload);
        unsigned char mac[crypto_auth_hmacsha256_BYTES];
        crypto_auth_hmacsha256_state st;
        crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(kSecret.data()),
                                    kSecret.size());
        crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(part.data()),
                                      part.size());
        crypto_auth_hmacsha256_final(&st, mac);
        return part + "." + base64url_encode(std::string(reinterpret_cast<char*>(mac), sizeof mac));
    };
    EXPECT_FALSE(verify_token(sign(R"({"alg":"none"})", R"({"exp":5000})"), kSecret, 1000));
    EXPECT_FALSE(verify_token(sign(R"({"alg":"HS256"})", R"({"sub":"x"})"), kSecret, 1000));
    // An expiry given as a string is refused even though its digits are in the future.
    EXPECT_FALSE(verify_token(sign(R"({"alg":"HS256"})", R"({"exp":"5000"})"), kSecret, 1000));
    // The counterpart to the refusals above: it shows that the helper signs correctly, so those
    // tokens failed for their contents and not for their signature.
    EXPECT_TRUE(verify_token(sign(R"({"alg":"HS256"})", R"({"exp":5000})"), kSecret, 1000));
}

}  // namespace
}  // namespace brevant::engine::auth
