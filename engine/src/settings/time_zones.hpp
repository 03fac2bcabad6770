#pragma once
// The zone ids of this host's zone database.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::settings {

struct ZoneList {
    std::vector<std::string> zones;  // canonical ids, sorted
    std::vector<std::string> links;  // other names that point at a zone
};

// Reads the database's compact text form ("Z name ..." and "L target name" lines).
ZoneList parse_zone_list(std::string_view tzdata_zi);
// The host's list, read once; empty when the database is missing.
const ZoneList& host_zones();
bool is_host_zone(std::string_view id);
// The id with the host's spelling when it matches one ignoring case, or the zone a Windows zone
// name stands for.
std::optional<std::string> resolve_zone(std::string_view id);
// The zone this computer runs in ("UTC" when it cannot be told).
std::string system_zone();

}  // namespace brevant::engine::settings
