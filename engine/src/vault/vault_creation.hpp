#pragma once
// Writing a new vault file so that its name only ever holds a whole vault: the file is built under
// a temporary name in the same folder (readable by its owner only), synced, and renamed into place.
// Each creation is noted in a pending folder first, so one cut short by a crash is cleaned up at
// the next start.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vault/database.hpp"

namespace brevant::engine::vault {

// Fills the new database (schema, first person); runs on the temporary file.
using VaultFiller = std::function<std::expected<void, std::string>(Database& db)>;

enum class CreationFailure { Exists, Failed };

struct CreationError {
    CreationFailure kind;
    std::string reason;
};

std::expected<void, CreationError> create_file_atomically(const std::filesystem::path& target,
                                                          std::optional<std::string_view> key,
                                                          const std::filesystem::path& pending_dir,
                                                          const VaultFiller& fill);

// Removes the temporary files of creations that never finished.
void remove_unfinished_creations(const std::filesystem::path& pending_dir);

}  // namespace brevant::engine::vault
