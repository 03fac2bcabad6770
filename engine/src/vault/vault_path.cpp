/*
 * Turns a path given as text into an absolute, normalised one, or a sentence saying why not; it
 * works on the text alone and does not look at the disk.
 */
#include "vault/vault_path.hpp"

#include <algorithm>

namespace brevant::engine::vault {

std::expected<std::filesystem::path, std::string> normal_vault_path(std::string_view text) {
    if (text.empty()) return std::unexpected("Give the path of the vault file.");
    if (text.size() > kMaxVaultPathBytes) return std::unexpected("The vault path is too long.");
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and count as control
    // characters.
    const bool control = std::ranges::any_of(text, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
    if (control) return std::unexpected("The vault path contains characters a file name cannot.");
    const std::filesystem::path path(text);
    if (!path.is_absolute()) return std::unexpected("The vault path must be a full path.");
    auto normal = path.lexically_normal();
    // "/dir/" normalises to "/dir/" with an empty file name; a vault is a file.
    if (!normal.has_filename()) return std::unexpected("The vault path must name a file.");
    return normal;
}

}  // namespace brevant::engine::vault
