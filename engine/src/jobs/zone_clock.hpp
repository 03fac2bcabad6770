#pragma once
// Wall-clock time in the zone the vault's settings name, read from the host's zone files, so
// schedules fire at the user's local times across clock changes.
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/cron.hpp"
#include "vault/database.hpp"

namespace brevant::engine::jobs {

// The offsets of one zone: transition times and the UTC offset from each on.
struct ZoneRules {
    std::vector<std::int64_t> transitions;
    std::vector<std::int32_t> offsets;  // one per transition
    std::int32_t initial_offset = 0;
    std::int32_t offset_at(std::int64_t utc) const;
};

// Reads a compiled zone file (its 64-bit part); nullopt when the bytes are not one.
std::optional<ZoneRules> parse_zone_file(std::string_view bytes);

class ZoneClock {
  public:
    explicit ZoneClock(std::shared_ptr<const ZoneRules> rules) : rules_(std::move(rules)) {}
    // The zone of the vault's time zone setting; UTC when it cannot be read.
    static ZoneClock for_vault(vault::Database& db);
    static ZoneClock for_zone(const std::string& id);

    CivilTime to_civil(std::time_t utc) const;
    std::time_t to_utc(const CivilTime& local) const;

  private:
    std::shared_ptr<const ZoneRules> rules_;
};

}  // namespace brevant::engine::jobs
