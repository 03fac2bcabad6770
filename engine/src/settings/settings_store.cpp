/*
 * Reads one setting from the vault, falling back to the schema's default when no row exists.
 */
#include "settings/settings_store.hpp"

#include <charconv>

#include "settings/settings_schema.hpp"
#include "vault/records.hpp"

namespace brevant::engine::settings {

std::expected<std::string, std::string> effective_value(vault::Database& db, std::string_view key) {
    auto stored = vault::find_setting(db, key);
    if (!stored) return std::unexpected(stored.error());
    // A row stored empty is still a row and hides the default.
    if (*stored) return **stored;
    const auto* entry = find_entry(key);
    return entry ? entry->default_value : std::string();
}

long long effective_integer(vault::Database& db, std::string_view key, long long fallback) {
    auto v = effective_value(db, key);
    if (!v) return fallback;
    long long n = 0;
    // Text left over, as in "7 days", or a number out of range gives the fallback, not the
    // schema's default.
    auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    return ec == std::errc() && ptr == v->data() + v->size() ? n : fallback;
}

}  // namespace brevant::engine::settings
