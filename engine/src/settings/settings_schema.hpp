#pragma once
// The settings the engine itself reads, with their kinds, defaults and limits, and the checks a
// changed value must pass. Pure: no vault, no files.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::settings {

struct SettingEntry {
    std::string key{};
    std::string label{};
    std::string area{};
    int order = 0;
    std::string kind{};  // "" (text), "Integer", "Decimal", "Boolean", "TimeZone", ...
    std::string default_value{};
    bool required = false;
    std::optional<double> min{};
    std::optional<double> max{};
    std::optional<int> max_length{};
    std::string pattern{};
    std::string pattern_hint{};
    std::string description{};
};

inline constexpr std::string_view kSecretMask = "********";
inline constexpr std::size_t kMaxValueLength = 4000;

// Keys the engine's jobs and connectors read.
inline constexpr std::string_view kTimeZoneKey = "TimeZone";
inline constexpr std::string_view kBridgeUrlKey = "MetaTrader.BridgeUrl";
inline constexpr std::string_view kBackupFolderKey = "Backup.Folder";
inline constexpr std::string_view kBackupKeepKey = "Backup.Keep";
inline constexpr std::string_view kHostLogKey = "Logs.HostLogFile";
inline constexpr std::string_view kCryptoSourcesKey = "CryptoSources";
inline constexpr std::string_view kBrainBaseUrlKey = "Brain.BaseUrl";
inline constexpr std::string_view kBrainModelKey = "Brain.Model";
inline constexpr std::string_view kBrainApiKeyKey = "Brain.ApiKey";

const std::vector<SettingEntry>& settings_schema();
const SettingEntry* find_entry(std::string_view key);  // exact key, ignoring case
bool is_secret_key(std::string_view key);

// The crypto market-data providers the engine knows, the default first.
const std::vector<std::string>& crypto_sources();

// A value that may be stored under a schema key; the sentence when it may not. `is_zone` tells
// whether a zone id exists on this host.
std::optional<std::string> validate_value(const SettingEntry& entry, std::string_view value,
                                          bool (*is_zone)(std::string_view));

// Names a raw (advanced) row may take: letters, digits, "_", "." and "-", 1 to 100 characters.
bool valid_row_name(std::string_view name);
// The schema's keys, the engine's own rows and the prefixes kept for the engine.
bool is_reserved_row_name(std::string_view name);

}  // namespace brevant::engine::settings
