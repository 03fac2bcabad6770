#pragma once
// Minisign verification of downloaded packages (libsodium): the package signature (Ed25519 over
// the BLAKE2b-512 hash, or over the bytes in the legacy form), the global signature over the
// trusted comment, and the release version the trusted comment must name.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace brevant::update {

// `public_key_file_b64` is the base64 text of a minisign public key file; `signature_file_b64`
// the base64 text of a minisign signature file. The trusted comment must hold the token
// "version:<expected_version>". Any failure answers one readable reason.
[[nodiscard]] std::expected<void, std::string> verify_package(std::span<const std::uint8_t> package,
                                                              std::string_view signature_file_b64,
                                                              std::string_view public_key_file_b64,
                                                              std::string_view expected_version);

// Standard base64 with padding; nullopt-like failure on anything else.
[[nodiscard]] std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace brevant::update
