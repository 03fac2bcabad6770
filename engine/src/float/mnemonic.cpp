/*
 * Turns entropy into recovery words and checks typed words by running the same packing backwards.
 * Both directions treat the data as one stream of bits, highest bit first, cut into 11-bit indexes
 * into the word list, with the first bits of a SHA-256 hash at the end as checksum. Text that
 * passes normalise_mnemonic is what mnemonic_to_seed expects, since the seed depends on the exact
 * characters. Buffers with secrets are SecretBytes or are cleared with wipe_text.
 */
#include "float/mnemonic.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "bip39_english.hpp"
#include "float/hashes.hpp"

namespace brevant::engine::float_wallet {

namespace {

constexpr unsigned kSeedIterations = 2048;
constexpr std::size_t kSeedBytes = 64;
constexpr std::size_t kMaxTypedLength = 1000;

int bit_at(std::span<const std::uint8_t> data, std::size_t index) {
    // Bit 0 is the top bit of byte 0; index 9 reads byte 1 shifted right by 6.
    return (data[index / 8] >> (7 - index % 8)) & 1;
}

}  // namespace

const std::vector<std::string_view>& english_words() {
    // Built once, on first use. The entries are views into kBip39EnglishText, so no word is copied
    // and that text must outlive them.
    static const std::vector<std::string_view> words = [] {
        std::vector<std::string_view> out;
        std::string_view rest = kBip39EnglishText;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            const auto word = rest.substr(0, end);
            if (!word.empty()) out.push_back(word);
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        return out;
    }();
    return words;
}

std::expected<std::string, std::string> mnemonic_from_entropy(
    std::span<const std::uint8_t> entropy) {
    if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0)
        return std::unexpected("Entropy must be 16 to 32 bytes, a multiple of 4.");
    const auto check = sha256(entropy);
    SecretBytes bits_source(entropy.size() + 1);
    std::copy(entropy.begin(), entropy.end(), bits_source.data());
    // One hash byte is enough: the checksum is one bit per 4 bytes of entropy, so at most 8 bits.
    bits_source[entropy.size()] = check[0];
    // 32 bytes give 256 + 8 = 264 bits, or 24 words; 16 bytes give 128 + 4 = 132 bits, or 12
    // words.
    const std::size_t total_bits = entropy.size() * 8 + entropy.size() / 4;
    const auto& words = english_words();
    std::string out;
    for (std::size_t w = 0; w < total_bits / 11; ++w) {
        std::size_t index = 0;
        for (std::size_t b = 0; b < 11; ++b)
            index = index * 2 + static_cast<std::size_t>(bit_at(bits_source.view(), w * 11 + b));
        if (!out.empty()) out.push_back(' ');
        out.append(words[index]);
    }
    return out;
}

std::string generate_mnemonic() {
    SecretBytes entropy(32);
    randombytes_buf(entropy.data(), entropy.size());
    // The result is dereferenced untested because 32 bytes meet the length rule above.
    return *mnemonic_from_entropy(entropy.view());
}

std::expected<std::string, std::string> normalise_mnemonic(std::string_view typed,
                                                           std::size_t expected_words) {
    if (typed.size() > kMaxTypedLength)
        return std::unexpected("Enter the 24 recovery words, separated by spaces.");
    const auto& list = english_words();
    std::vector<std::size_t> indexes;
    std::string normalised;
    std::string word;
    // Ends the current word: looks it up, records its index and empties it for the next. An empty
    // word succeeds, which is how repeated, leading and trailing spaces are let through.
    auto take = [&]() -> bool {
        if (word.empty()) return true;
        // The binary search needs the list in sorted order, which the English list has; the
        // position found is the word's 11-bit value.
        const auto it = std::lower_bound(list.begin(), list.end(), word);
        if (it == list.end() || *it != word) return false;
        indexes.push_back(static_cast<std::size_t>(it - list.begin()));
        if (!normalised.empty()) normalised.push_back(' ');
        normalised.append(word);
        wipe_text(word);
        return true;
    };
    for (char c : typed) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isspace(u)) {
            if (!take()) {
                wipe_text(word);
                wipe_text(normalised);
                return std::unexpected("A recovery word is not on the standard word list.");
            }
        } else {
            word.push_back(static_cast<char>(std::tolower(u)));
        }
    }
    // The last word usually has no space after it, so it is taken here.
    if (!take()) {
        wipe_text(word);
        wipe_text(normalised);
        return std::unexpected("A recovery word is not on the standard word list.");
    }
    if (indexes.size() != expected_words) {
        wipe_text(normalised);
        return std::unexpected("Enter the 24 recovery words, separated by spaces.");
    }
    // Rebuild entropy and checksum from the 11-bit indexes and compare.
    const std::size_t total_bits = indexes.size() * 11;
    // One bit in 33 is checksum: 24 words give 264 bits, 8 of them checksum, leaving 32 bytes of
    // entropy.
    const std::size_t check_bits = total_bits / 33;
    const std::size_t entropy_bytes = (total_bits - check_bits) / 8;
    SecretBytes packed(total_bits / 8 + 1);
    for (std::size_t i = 0; i < total_bits; ++i) {
        // Takes each index from its highest bit (shift 10) to its lowest, the order in which
        // mnemonic_from_entropy read them.
        const auto bit = (indexes[i / 11] >> (10 - i % 11)) & 1;
        if (bit) packed[i / 8] = static_cast<std::uint8_t>(packed[i / 8] | (0x80 >> (i % 8)));
    }
    // The indexes spell the words as plainly as the text does, so they are overwritten once
    // packed.
    std::fill(indexes.begin(), indexes.end(), 0);
    const auto check = sha256(packed.view().first(entropy_bytes));
    const auto want = static_cast<unsigned>(check[0] >> (8 - check_bits));
    // The checksum sits at the top of the byte after the entropy. With 12 words it is 4 bits, so
    // both bytes are shifted right by 4 before they are compared.
    const auto have = static_cast<unsigned>(packed[entropy_bytes] >> (8 - check_bits));
    if (want != have) {
        wipe_text(normalised);
        return std::unexpected(
            "The recovery words do not fit together. Check their order and spelling.");
    }
    return normalised;
}

SecretBytes mnemonic_to_seed(std::string_view mnemonic, std::string_view passphrase) {
    // The salt is this fixed word followed by the passphrase; changing either gives another seed
    // and so other addresses.
    std::string salt = "mnemonic";
    salt.append(passphrase);
    auto seed = pbkdf2_sha512(mnemonic, salt, kSeedIterations, kSeedBytes);
    wipe_text(salt);
    return seed;
}

}  // namespace brevant::engine::float_wallet
