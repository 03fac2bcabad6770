/*
 * Checks conversion between local civil time and UTC seconds against fixed instants, including the
 * fallback to UTC.
 */
#include "jobs/zone_clock.hpp"

#include <gtest/gtest.h>

namespace brevant::engine::jobs {
namespace {

TEST(ZoneClock, FollowsTheHostZoneFilesAcrossClockChanges) {
    const auto riga = ZoneClock::for_zone("Europe/Riga");
    // 2026-01-15 09:00 in Riga is 07:00 UTC (winter, +2); 2026-07-15 09:00 is 06:00 UTC (+3).
    EXPECT_EQ(riga.to_utc({2026, 1, 15, 9, 0, 0}), 1768460400);
    EXPECT_EQ(riga.to_utc({2026, 7, 15, 9, 0, 0}), 1784095200);
    const auto back = riga.to_civil(1784095200);
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ((CivilTime{2026, 7, 15, 9, 0, 0}), back);
}

TEST(ZoneClock, UnknownZonesAndBadFilesMeanUtc) {
    const auto none = ZoneClock::for_zone("../../etc/passwd");
    // This is 7200 seconds more than the Riga result for the same wall time, which shows that no
    // offset was applied.
    EXPECT_EQ(none.to_utc({2026, 1, 15, 9, 0, 0}), 1768467600);
    EXPECT_FALSE(parse_zone_file("TZif2 but far too short"));
    EXPECT_FALSE(parse_zone_file(""));
}

TEST(CivilTime, SecondsRoundTrip) {
    EXPECT_EQ((CivilTime{1970, 1, 1, 0, 0, 0}), civil_from_seconds(0));
    // Day 21243 starts at 1835395200, and 86399 seconds later is the last second of that leap day.
    EXPECT_EQ((CivilTime{2028, 2, 29, 23, 59, 59}), civil_from_seconds(1835481599));
    EXPECT_EQ(days_from_civil(2028, 2, 29), 21243);
}

}  // namespace
}  // namespace brevant::engine::jobs
