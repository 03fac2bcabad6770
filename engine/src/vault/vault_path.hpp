#pragma once
// The rules every vault path given from outside passes before it is checked, opened, created or
// remembered: full, printable, and in its normal form.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevant::engine::vault {

inline constexpr std::size_t kMaxVaultPathBytes = 4096;

// The path in its normal form (no "." or ".." segments, no doubled or trailing slash), or the
// sentence for the user. A NUL or another control character would let the name the checks see
// differ from the file the system opens, so such paths are refused outright.
std::expected<std::filesystem::path, std::string> normal_vault_path(std::string_view text);

}  // namespace brevant::engine::vault
