/*
 * Checks a downloaded package against a minisign signature and public key, and ties it to one
 * release version. verify_package decodes both files, compares key IDs, verifies the package
 * signature, then the global signature over the trusted comment, and only then reads the version
 * from that comment. Both inputs are base64 twice over: the whole file is encoded, and so are the
 * key and signature lines inside it.
 */
#include "update/signature.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/result.hpp"

namespace brevant::update {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PublicKey {
    std::array<std::uint8_t, kKeyIdBytes> key_id{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

// What parse_signature takes out of the file. global_signature covers the raw signature bytes
// followed by trusted_comment, so these fields must stay exactly as decoded.
struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, kKeyIdBytes> key_id{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// The views point into text, which must outlive them. A final newline adds no empty line after it.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Minisign writes key IDs as the little-endian number in hex.
std::string key_id_text(const std::array<std::uint8_t, kKeyIdBytes>& id) {
    // Walking from the last byte puts the most significant first: bytes 01 02 up to 08 give
    // 0807060504030201.
    std::string text;
    for (auto it = id.rbegin(); it != id.rend(); ++it) text += fmt::format("{:02X}", *it);
    return text;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_b64) {
    const auto file = decode_base64(file_b64);
    if (!file) return std::unexpected("the public key is not valid base64");
    const auto lines = lines_of(*file);
    if (lines.size() < 2)
        return std::unexpected("the public key is not a minisign public key file");
    const auto raw = decode_base64(lines[1]);
    // The decoded line is a two-letter tag, the key ID and the key: 2 + 8 + 32 = 42 bytes. The
    // exact size keeps the copies below in bounds.
    if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
        !raw->starts_with("Ed")) {
        return std::unexpected("the public key is not a minisign Ed25519 key");
    }
    PublicKey key;
    std::copy_n(raw->data() + 2, kKeyIdBytes, key.key_id.begin());
    std::copy_n(raw->data() + 2 + kKeyIdBytes, crypto_sign_PUBLICKEYBYTES, key.key.begin());
    return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view file_b64) {
    const auto file = decode_base64(file_b64);
    if (!file) return std::unexpected("the signature is not valid base64");
    const auto lines = lines_of(*file);
    // The four lines are a comment, the signature, the trusted comment and the global signature.
    if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) {
        return std::unexpected("the signature is not a minisign signature file");
    }
    const auto raw = decode_base64(lines[1]);
    // Here the sum is 2 + 8 + 64 = 74 bytes. The case of the tag's second letter matters: ED signs
    // a hash of the package, Ed the package itself.
    if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_BYTES ||
        (!raw->starts_with("ED") && !raw->starts_with("Ed"))) {
        return std::unexpected("the signature line is not a minisign Ed25519 signature");
    }
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) {
        return std::unexpected("the trusted comment signature is not valid");
    }
    Signature sig;
    sig.prehashed = raw->starts_with("ED");
    std::copy_n(raw->data() + 2, kKeyIdBytes, sig.key_id.begin());
    std::copy_n(raw->data() + 2 + kKeyIdBytes, crypto_sign_BYTES, sig.signature.begin());
    // The global signature covers the comment without its prefix, so the prefix must go.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy_n(global->data(), crypto_sign_BYTES, sig.global_signature.begin());
    return sig;
}

// Finds the first word that starts with the token and returns the rest as a view into comment:
// "timestamp:1 version:1.2.3" gives 1.2.3. A bare "version:" yields an empty text, not nullopt.
std::optional<std::string_view> version_in(std::string_view comment) {
    constexpr std::string_view kToken = "version:";
    std::size_t pos = 0;
    while (pos < comment.size()) {
        const auto end = comment.find_first_of(" \t", pos);
        const auto word =
            comment.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (word.starts_with(kToken)) return word.substr(kToken.size());
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return std::nullopt;
}

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    if (sodium_init() < 0) return std::unexpected("libsodium could not start");
    // Four characters hold three bytes, and the extra 3 leave room for an incomplete group: 8
    // characters get 9 bytes.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium can stop at a foreign character and still return 0, so
    // success also needs end to reach the end of the text. Spaces, tabs and line breaks are
    // skipped.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), " \t\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::unexpected("not valid base64");
    }
    out.resize(length);
    return out;
}

std::expected<void, std::string> verify_package(std::span<const std::uint8_t> package,
                                                std::string_view signature_file_b64,
                                                std::string_view public_key_file_b64,
                                                std::string_view expected_version) {
    if (sodium_init() < 0) return std::unexpected("libsodium could not start");
    const auto key = BREVANT_TRY(parse_public_key(public_key_file_b64));
    const auto sig = BREVANT_TRY(parse_signature(signature_file_b64));
    // The ID only tells which key was named, and allows a clearer message; the proof is the
    // signature check below.
    if (sig.key_id != key.key_id) {
        return std::unexpected(
            fmt::format("the signature was made with another key (key ID {}, expected {})",
                        key_id_text(sig.key_id), key_id_text(key.key_id)));
    }

    int verified = -1;
    if (sig.prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), package.data(), package.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(),
                                               key.key.data());
    } else {
        verified = crypto_sign_verify_detached(sig.signature.data(), package.data(), package.size(),
                                               key.key.data());
    }
    if (verified != 0) return std::unexpected("the signature does not match the package");

    // Rebuilds the signed message: the 64 signature bytes, then the comment. This binds the
    // comment to this signature, so it cannot be moved to another package.
    std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()),
                               sig.signature.size());
    signed_comment += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(), bytes(signed_comment),
                                    signed_comment.size(), key.key.data()) != 0) {
        return std::unexpected("the trusted comment does not match its signature");
    }

    const auto version = version_in(sig.trusted_comment);
    if (!version) return std::unexpected("the trusted comment names no version");
    // The texts must be equal character by character: v1.2.3 does not match 1.2.3.
    if (*version != expected_version) {
        return std::unexpected(fmt::format("the signature is for version {}, the release is {}",
                                           *version, expected_version));
    }
    return {};
}

}  // namespace brevant::update
