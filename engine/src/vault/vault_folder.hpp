#pragma once
// The vault folder a browser works in: it lists the vault files there and names new ones, so a
// page never hands the engine a path of its own.
#include <boost/json/object.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::vault {

// A refused name, as the UI shows it: a stable code, the English sentence and its parameters.
struct NameProblem {
    std::string code;
    std::string sentence;
    boost::json::object params;
};

inline constexpr std::size_t kMaxVaultNameBytes = 120;
inline constexpr std::size_t kMaxFolderEntries = 500;

// The file name a new vault of the kind gets: `name` itself when it already ends with the kind's
// extension, else `name` plus that extension. Only a plain name is taken: no separators, no "..",
// no control characters, not hidden.
std::expected<std::string, NameProblem> new_vault_file_name(std::string_view name, bool secured);

// An existing vault's name in the folder: a plain name ending with either extension.
std::expected<std::string, NameProblem> existing_vault_file_name(std::string_view name);

struct FolderEntry {
    std::string name;
    bool secured = false;
    std::uintmax_t size = 0;
    std::int64_t modified_ms = 0;  // milliseconds since the epoch
};

// The vault files directly in `folder` (regular files, not links), sorted by name; at most
// kMaxFolderEntries. A missing folder is an empty list.
std::vector<FolderEntry> list_vault_folder(const std::filesystem::path& folder);

}  // namespace brevant::engine::vault
