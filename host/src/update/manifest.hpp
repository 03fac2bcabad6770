#pragma once
// The release manifest: parsing, version comparison and the publication date as the UI shows it.
// Pure logic; the HTTP side is client.hpp.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release.hpp"

namespace brevant::update {

using release::parse_semver;
using release::SemVer;

// A point in time with the UTC offset it was written with.
struct PubDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string fraction;  // digits after the point, as written (may be empty)
    int offset_seconds = 0;
};

// RFC 3339 date and time ("2026-12-01T10:05:03.12Z", "... +02:00").
[[nodiscard]] std::expected<PubDate, std::string> parse_pub_date(std::string_view text);

// "2026-12-01 10:05:03.12 +00:00:00": hour without a leading zero, fraction without trailing
// zeros but at least one digit, offset as sign and HH:MM:SS.
std::string format_pub_date(const PubDate& date);

// What a newer release in the manifest offers this platform.
struct Release {
    std::string version;
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<PubDate> date;
    std::string url;
    std::string signature;  // base64 of the minisign signature file
};

enum class ManifestErrorKind {
    Invalid,     // not JSON of the expected shape
    NoPlatform,  // valid, but with no entry for this platform
};

struct ManifestError {
    ManifestErrorKind kind;
    std::string message;
};

// Parses a manifest body and answers the release it offers when its version is newer than
// `current_version`, or nullopt when it is not. `platform_keys` are tried in order under
// "platforms".
[[nodiscard]] std::expected<std::optional<Release>, ManifestError> read_manifest(
    std::string_view body, const std::vector<std::string>& platform_keys,
    std::string_view current_version);

}  // namespace brevant::update
