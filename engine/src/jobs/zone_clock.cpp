/*
 * Converts between UTC seconds and a zone's wall-clock time with transition tables read from the
 * host's compiled zone files. The vault's setting is resolved to a zone id, whose rules are loaded
 * and parsed once and then shared from a cache. Both conversions look up their offset in those
 * rules. An id that is not in the host's list, or whose file does not parse, gets empty rules with
 * offset 0, which is UTC.
 */
#include "jobs/zone_clock.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "settings/settings_schema.hpp"
#include "settings/settings_store.hpp"
#include "settings/time_zones.hpp"

namespace brevant::engine::jobs {

namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr std::size_t kMaxZoneFileBytes = 1 << 20;

// Reads big-endian. Each byte passes through uint8_t first, because a negative char would
// otherwise spread its sign over the higher bits. The caller has to ensure that four bytes exist
// at the position.
std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) |
           (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

std::int64_t be64(std::string_view b, std::size_t at) {
    return static_cast<std::int64_t>((std::uint64_t(be32(b, at)) << 32) | be32(b, at + 4));
}

struct Counts {
    std::uint32_t isut, isstd, leap, time, type, chars;
};

std::optional<Counts> header(std::string_view b, std::size_t at) {
    if (b.size() < at + kHeaderBytes || b.substr(at, 4) != "TZif") return std::nullopt;
    return Counts{be32(b, at + 20), be32(b, at + 24), be32(b, at + 28),
                  be32(b, at + 32), be32(b, at + 36), be32(b, at + 40)};
}

}  // namespace

// A moment equal to a transition already has the new offset. With transitions {100, 200}, 99 gives
// initial_offset, while 100 and 150 both give offsets[0].
std::int32_t ZoneRules::offset_at(std::int64_t utc) const {
    const auto it = std::upper_bound(transitions.begin(), transitions.end(), utc);
    if (it == transitions.begin()) return initial_offset;
    return offsets[static_cast<std::size_t>(it - transitions.begin() - 1)];
}

std::optional<ZoneRules> parse_zone_file(std::string_view b) {
    auto v1 = header(b, 0);
    if (!v1 || b[4] < '2') return std::nullopt;
    // Skip the 32-bit block to the 64-bit one.
    const std::size_t v1_size = std::size_t(v1->time) * 5 + std::size_t(v1->type) * 6 + v1->chars +
                                std::size_t(v1->leap) * 8 + v1->isstd + v1->isut;
    // In the 32-bit block a transition takes 5 bytes, four for its time and one for its type
    // index. With 2 transitions, 2 types, 8 chars and nothing else the block is 10 + 12 + 8 = 30
    // bytes, so the second header starts at 74.
    const std::size_t at = kHeaderBytes + v1_size;
    auto c = header(b, at);
    if (!c || c->type == 0) return std::nullopt;
    const std::size_t times = at + kHeaderBytes;
    const std::size_t indices = times + std::size_t(c->time) * 8;
    const std::size_t types = indices + c->time;
    // The types are the last section read, so this one check also covers the times and indices
    // before them.
    if (b.size() < types + std::size_t(c->type) * 6) return std::nullopt;
    ZoneRules rules;
    std::vector<std::int32_t> type_offsets;
    for (std::uint32_t i = 0; i < c->type; ++i)
        type_offsets.push_back(static_cast<std::int32_t>(be32(b, types + i * 6)));
    rules.initial_offset = type_offsets.front();
    for (std::uint32_t i = 0; i < c->time; ++i) {
        const auto index = std::uint8_t(b[indices + i]);
        if (index >= type_offsets.size()) return std::nullopt;
        rules.transitions.push_back(be64(b, times + std::size_t(i) * 8));
        rules.offsets.push_back(type_offsets[index]);
    }
    // offset_at does a binary search, which needs ascending times.
    if (!std::is_sorted(rules.transitions.begin(), rules.transitions.end())) return std::nullopt;
    return rules;
}

ZoneClock ZoneClock::for_zone(const std::string& id) {
    // Read once per zone; only the engine's one I/O thread asks.
    static std::map<std::string, std::shared_ptr<const ZoneRules>> cache;
    if (auto it = cache.find(id); it != cache.end()) return ZoneClock(it->second);
    auto rules = std::make_shared<ZoneRules>();
    // Only names of the host's zone list become file names.
    if (settings::is_host_zone(id)) {
        std::ifstream in(std::filesystem::path("/usr/share/zoneinfo") / id, std::ios::binary);
        std::string bytes(kMaxZoneFileBytes, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        if (auto parsed = parse_zone_file(bytes)) *rules = std::move(*parsed);
    }
    // Empty rules are cached too, so a zone that failed to load is not read again while the
    // process runs.
    cache[id] = rules;
    return ZoneClock(rules);
}

ZoneClock ZoneClock::for_vault(vault::Database& db) {
    auto zone = settings::effective_value(db, settings::kTimeZoneKey);
    return for_zone(zone ? settings::resolve_zone(*zone).value_or("UTC") : std::string("UTC"));
}

CivilTime ZoneClock::to_civil(std::time_t utc) const {
    return civil_from_seconds(static_cast<long long>(utc) + rules_->offset_at(utc));
}

std::time_t ZoneClock::to_utc(const CivilTime& local) const {
    const std::int64_t wall = days_from_civil(local.year, local.month, local.day) * 86400 +
                              local.hour * 3600 + local.minute * 60 + local.second;
    // The first lookup treats the wall time as if it were UTC, which can land on the wrong side of
    // a transition; the second uses the corrected guess. If the offset goes from 3600 to 7200 at
    // UTC 3600, wall time 5400 first gets 7200, making the guess -1800; that yields 3600, and the
    // result is 1800.
    const auto guess = wall - rules_->offset_at(wall);
    return static_cast<std::time_t>(wall - rules_->offset_at(guess));
}

}  // namespace brevant::engine::jobs
