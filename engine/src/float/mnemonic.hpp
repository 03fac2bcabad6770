#pragma once
// Recovery words: 24 words of the standard English list carrying 256 bits of entropy and an 8-bit
// checksum, turned into the 64-byte seed by PBKDF2-HMAC-SHA512.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "float/secret.hpp"

namespace brevant::engine::float_wallet {

inline constexpr std::size_t kWordCount = 24;

// The 2048 words, in their published order.
const std::vector<std::string_view>& english_words();

// The words for `entropy` (16 to 32 bytes, a multiple of 4), joined by single spaces.
std::expected<std::string, std::string> mnemonic_from_entropy(
    std::span<const std::uint8_t> entropy);
// 24 words from fresh secure randomness.
std::string generate_mnemonic();

// Words as a person typed them: any spacing and case. The normalised text (lower case, single
// spaces) when every word is on the list, the count is `expected_words` and the checksum holds;
// else the sentence to show.
std::expected<std::string, std::string> normalise_mnemonic(std::string_view typed,
                                                           std::size_t expected_words = kWordCount);

// The seed of a normalised mnemonic; the passphrase here is the standard's optional extra word,
// which the float leaves empty.
SecretBytes mnemonic_to_seed(std::string_view mnemonic, std::string_view passphrase = {});

}  // namespace brevant::engine::float_wallet
