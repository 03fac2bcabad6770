#pragma once
// Calendar days as the ledger keeps them: "YYYY-MM-DD" with no time zone, and the schedule of
// recurring items.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::spending {

using Day = std::chrono::sys_days;

enum class Frequency { Day = 1, Week = 2, Month = 3, Year = 4 };

// Exactly "YYYY-MM-DD" naming a real day.
std::optional<Day> parse_day(std::string_view text);
// Exactly "YYYY-MM".
std::optional<std::chrono::year_month> parse_month(std::string_view text);
std::string format_day(Day day);
std::string format_month(std::chrono::year_month month);

Day first_day(std::chrono::year_month month);
Day last_day(std::chrono::year_month month);

// The local calendar day now.
Day today_local();

struct Schedule {
    Day start;
    Frequency frequency = Frequency::Month;
    int interval = 1;  // below 1 counts as 1
    std::optional<Day> end;
};

// Occurrence r (0, 1, ...): months move from the start and clamp to the start's day each time,
// so a 31st falls on the last day of shorter months.
Day occurrence(const Schedule& schedule, long r);

// The first occurrence on or after `day`, none once the schedule has ended.
std::optional<Day> next_occurrence(const Schedule& schedule, Day day);

// Occurrences from `from` to `to`, both included, cut at the schedule's end.
std::vector<Day> occurrences_between(const Schedule& schedule, Day from, Day to);

}  // namespace brevant::engine::spending
