/*
 * Answers which time zones this host knows, turns a loosely written or Windows zone name into a
 * host id, and finds the host's own zone. All of it rests on one list, read from the zone database
 * on first use and kept for the life of the process. Ids from the environment, from system files
 * and from the Windows table count only if that list has them.
 */
#include "settings/time_zones.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brevant::engine::settings {

namespace {

constexpr std::string_view kZoneDir = "/usr/share/zoneinfo";

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Zone names of Windows installs (a vault moves between systems) and the zone each stands for in
// the zone database, for the most used ones.
constexpr std::pair<std::string_view, std::string_view> kWindowsZones[] = {
    {"UTC", "Etc/UTC"},
    {"GMT Standard Time", "Europe/London"},
    {"W. Europe Standard Time", "Europe/Berlin"},
    {"Central Europe Standard Time", "Europe/Budapest"},
    {"Central European Standard Time", "Europe/Warsaw"},
    {"Romance Standard Time", "Europe/Paris"},
    {"FLE Standard Time", "Europe/Kiev"},
    {"GTB Standard Time", "Europe/Bucharest"},
    {"E. Europe Standard Time", "Europe/Chisinau"},
    {"Belarus Standard Time", "Europe/Minsk"},
    {"Russian Standard Time", "Europe/Moscow"},
    {"Turkey Standard Time", "Europe/Istanbul"},
    {"Israel Standard Time", "Asia/Jerusalem"},
    {"Egypt Standard Time", "Africa/Cairo"},
    {"South Africa Standard Time", "Africa/Johannesburg"},
    {"Arab Standard Time", "Asia/Riyadh"},
    {"Arabian Standard Time", "Asia/Dubai"},
    {"Pakistan Standard Time", "Asia/Karachi"},
    {"India Standard Time", "Asia/Calcutta"},
    {"SE Asia Standard Time", "Asia/Bangkok"},
    {"Singapore Standard Time", "Asia/Singapore"},
    {"China Standard Time", "Asia/Shanghai"},
    {"Taipei Standard Time", "Asia/Taipei"},
    {"Korea Standard Time", "Asia/Seoul"},
    {"Tokyo Standard Time", "Asia/Tokyo"},
    {"W. Australia Standard Time", "Australia/Perth"},
    {"AUS Eastern Standard Time", "Australia/Sydney"},
    {"New Zealand Standard Time", "Pacific/Auckland"},
    {"Hawaiian Standard Time", "Pacific/Honolulu"},
    {"Alaskan Standard Time", "America/Anchorage"},
    {"Pacific Standard Time", "America/Los_Angeles"},
    {"Mountain Standard Time", "America/Denver"},
    {"Central Standard Time", "America/Chicago"},
    {"Central Standard Time (Mexico)", "America/Mexico_City"},
    {"Canada Central Standard Time", "America/Regina"},
    {"Eastern Standard Time", "America/New_York"},
    {"Atlantic Standard Time", "America/Halifax"},
    {"E. South America Standard Time", "America/Sao_Paulo"},
    {"Argentina Standard Time", "America/Buenos_Aires"},
};

}  // namespace

// Picks the names out of the compact zone database text. A "Z" line has the zone's name second; an
// "L" line has the target second and the alias third, so "L Asia/Kolkata Asia/Calcutta" adds
// Asia/Calcutta to the links. Other lines, such as rules, are passed over.
ZoneList parse_zone_list(std::string_view text) {
    ZoneList out;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, a, b;
        words >> tag >> a;
        if (tag == "Z" && !a.empty()) out.zones.push_back(a);
        if (tag == "L" && (words >> b)) out.links.push_back(b);
    }
    // is_host_zone searches both lists by halving, which needs them sorted.
    std::sort(out.zones.begin(), out.zones.end());
    std::sort(out.links.begin(), out.links.end());
    return out;
}

const ZoneList& host_zones() {
    static const ZoneList list = [] {
        // If the file cannot be opened the text stays empty and so do both lists, and then no id
        // counts as a host zone.
        std::ifstream in(std::filesystem::path(kZoneDir) / "tzdata.zi");
        std::stringstream text;
        text << in.rdbuf();
        return parse_zone_list(text.str());
    }();
    return list;
}

bool is_host_zone(std::string_view id) {
    const auto& l = host_zones();
    return std::binary_search(l.zones.begin(), l.zones.end(), id) ||
           std::binary_search(l.links.begin(), l.links.end(), id);
}

// Tries the exact id, then the same ignoring case, then the Windows names. A match ignoring case
// returns the list's spelling, so "europe/berlin" gives "Europe/Berlin".
std::optional<std::string> resolve_zone(std::string_view id) {
    if (is_host_zone(id)) return std::string(id);
    const auto& l = host_zones();
    for (const auto* list : {&l.zones, &l.links})
        for (const auto& z : *list)
            if (same_ignoring_case(z, id)) return z;
    // The host check also covers links, which matters because some targets here, such as
    // Asia/Calcutta, are aliases in newer databases.
    for (const auto& [windows, zone] : kWindowsZones)
        if (same_ignoring_case(windows, id) && is_host_zone(zone)) return std::string(zone);
    return std::nullopt;
}

std::string system_zone() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view v(tz);
        // POSIX allows a colon before a zone name in TZ. A rule such as "CET-1CEST" is not in the
        // list and falls through to the files.
        if (v.front() == ':') v.remove_prefix(1);
        if (is_host_zone(v)) return std::string(v);
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (std::getline(file, line) && is_host_zone(line)) return line;
    std::error_code ec;
    // The error_code form does not throw when the path is missing or is a plain file.
    const auto target = std::filesystem::read_symlink("/etc/localtime", ec).string();
    if (!ec) {
        const auto at = target.find("zoneinfo/");
        if (at != std::string::npos) {
            // Skips the 9 characters of "zoneinfo/": in "/usr/share/zoneinfo/Europe/Berlin" it is
            // found at 11, and the id starts at 20.
            const auto id = target.substr(at + 9);
            if (is_host_zone(id)) return id;
        }
    }
    // The last resort is returned without asking the host list.
    return "UTC";
}

}  // namespace brevant::engine::settings
