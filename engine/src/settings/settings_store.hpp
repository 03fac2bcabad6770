#pragma once
// Settings values as the engine reads them: the stored row, else the schema's default.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vault/database.hpp"

namespace brevant::engine::settings {

std::expected<std::string, std::string> effective_value(vault::Database& db, std::string_view key);
// The stored value or the default as a whole number; `fallback` when neither reads as one.
long long effective_integer(vault::Database& db, std::string_view key, long long fallback);

}  // namespace brevant::engine::settings
