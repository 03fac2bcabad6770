#pragma once
// Six-field schedules with seconds (seconds, minutes, hours, day of month, month, day of week),
// an optional seventh field for the year: "*", "?", numbers, names (JAN-DEC, SUN-SAT),
// ranges, lists and steps. Pure: the next firing is computed on civil (wall-clock) times.
#include <bitset>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::jobs {

struct CivilTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    auto operator<=>(const CivilTime&) const = default;
};

struct CronSchedule {
    std::bitset<60> seconds;
    std::bitset<60> minutes;
    std::bitset<24> hours;
    std::bitset<32> days_of_month;  // bit 1-31
    std::bitset<13> months;         // bit 1-12
    std::bitset<8> days_of_week;    // bit 1 (Sunday) - 7 (Saturday)
    bool any_day_of_month = true;
    bool any_day_of_week = true;
    int year_from = 0;  // 0: every year
    int year_to = 0;
};

std::expected<CronSchedule, std::string> parse_cron(std::string_view expression);

// The first time strictly after `after` that the schedule names; nullopt when none in the next
// few years (for example the 30th of February).
std::optional<CivilTime> next_fire(const CronSchedule& schedule, const CivilTime& after);

// 1 (Sunday) to 7 (Saturday).
int day_of_week(int year, int month, int day);
int days_in_month(int year, int month);
// Days since 1970-01-01 of a civil date, and back.
long long days_from_civil(int year, int month, int day);
CivilTime civil_from_seconds(long long seconds_since_epoch);

}  // namespace brevant::engine::jobs
