#pragma once
// The engine's own view of releases: the release manifest as it concerns this install, the
// remembered answer and settings, and the status object the Updates card reads. Pure logic; the
// HTTP side is manifest_fetch, the endpoints are update_endpoints.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::update {

inline constexpr int kDefaultIntervalHours = 24;
inline constexpr int kMaxIntervalHours = 24 * 30;

// Why a check or a setting failed, as the UI shows it: a stable code ("update.unreachable"), the
// English sentence with the parameters filled in, and the parameters.
struct UpdateFault {
    std::string code;
    std::string sentence;
    boost::json::object params;
};

struct UpdateSettings {
    bool check_enabled = true;
    int interval_hours = kDefaultIntervalHours;
};

struct Package {
    std::string url;
    std::string name;  // the file name of the url
    std::optional<std::int64_t> size;
    std::optional<std::string> sha256;
};

struct Release {
    std::string version;
    std::optional<std::string> release;  // the channel or release name, when the manifest has one
    std::optional<std::string> pub_date;
    std::optional<std::string> notes;
    std::optional<Package> download;
};

// What the engine keeps in its data folder between starts.
struct UpdateRecord {
    UpdateSettings settings;
    std::optional<Release> latest;          // the last answer the release server gave
    std::optional<std::string> checked_at;  // when that answer came (UTC, ISO 8601)
    std::optional<UpdateFault> error;       // why the last check failed; none after a success
};

// Facts of this install that the status reports as they are.
struct InstallFacts {
    std::string mode;            // "desktop" inside the host, else "server"
    std::string current;         // the running version
    std::string current_source;  // "build", or "fallback" when the build carries no version
    std::string platform;        // the manifest's platform key, "linux-x86_64" on this build
    std::string manifest_url;
};

// Reads a release manifest in the format the host's updater reads. A manifest without an entry for
// any of `platform_keys` still names the latest version, without a package.
std::expected<Release, UpdateFault> parse_release_manifest(
    std::string_view body, const std::vector<std::string>& platform_keys);
std::expected<Release, UpdateFault> parse_release_manifest(std::string_view body,
                                                           std::string_view platform);

// The version order the host's updater uses (semantic versions, a leading "v" allowed); nullopt
// when either is not a version.
std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b);

// The status object of the three endpoints, keys in PascalCase.
boost::json::object status_object(const InstallFacts& facts, const UpdateRecord& record);

boost::json::object record_to_json(const UpdateRecord& record);
// A damaged or missing record gives the defaults; what can be read of it is kept.
UpdateRecord record_from_json(const boost::json::value& value);

// The PUT body {"enabled", "intervalHours"}; absent members keep the current values.
std::expected<UpdateSettings, UpdateFault> settings_from_body(const boost::json::object& body,
                                                              const UpdateSettings& current);

}  // namespace brevant::engine::update
