/*
 * Turns a schedule text into sets of allowed seconds, minutes, hours, days and months, and
 * searches them for the next matching wall-clock time. parse_cron splits the text at white space
 * and hands fields to parse_field, whose numbers become bits in a CronSchedule. next_fire then
 * walks day by day: day_matches rules on the date and first_time_in_day picks the time. The
 * calendar functions convert between dates and day counts and give day_matches its weekday. The
 * functions share no mutable state, and time zones are left to the caller.
 */
#include "jobs/cron.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace brevant::engine::jobs {

namespace {

// How far ahead a schedule is searched before it counts as never firing.
constexpr int kSearchYears = 8;

constexpr std::array<std::string_view, 12> kMonthNames{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::array<std::string_view, 7> kDayNames{"SUN", "MON", "TUE", "WED",
                                                    "THU", "FRI", "SAT"};

struct FieldRule {
    std::string_view name;
    int low;
    int high;
    const std::string_view* names;  // names of low, low + 1, ... or nullptr
    std::size_t name_count;
    bool question_allowed;
};

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Tries a whole number first, then a name in either case: "TUE" is index 2 in a list whose low is
// 1 and gives 3. "5x" does not count as a number, since from_chars must reach the end. The range
// is not checked here: "99" comes back as 99 and parse_field turns it down.
std::optional<int> value_of(std::string_view token, const FieldRule& rule) {
    int v = 0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec == std::errc() && ptr == token.data() + token.size()) return v;
    if (rule.names) {
        const auto u = upper(token);
        for (std::size_t i = 0; i < rule.name_count; ++i)
            if (rule.names[i] == u) return rule.low + static_cast<int>(i);
    }
    return std::nullopt;
}

// Sets the bits a field names; the sentence when it names nothing valid.
std::expected<std::vector<int>, std::string> parse_field(std::string_view text,
                                                         const FieldRule& rule) {
    std::vector<int> out;
    auto fail = [&] {
        return std::unexpected(fmt::format("The {} field \"{}\" is not valid.", rule.name, text));
    };
    std::string_view rest = text;
    while (true) {
        const auto comma = rest.find(',');
        const auto part = rest.substr(0, comma);
        // Catches an empty field as well as stray commas: "1,,2" and "1," both yield an empty
        // part.
        if (part.empty()) return fail();
        auto range = part;
        int step = 1;
        if (const auto slash = part.find('/'); slash != std::string_view::npos) {
            range = part.substr(0, slash);
            const auto s = part.substr(slash + 1);
            auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), step);
            // A step below 1 must not get through, or the loop that fills the list would not move
            // forward.
            if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || step < 1)
                return fail();
        }
        int from = rule.low;
        int to = rule.high;
        if (range != "*") {
            const auto dash = range.find('-');
            auto a = value_of(range.substr(0, dash), rule);
            if (!a) return fail();
            from = *a;
            if (dash != std::string_view::npos) {
                auto b = value_of(range.substr(dash + 1), rule);
                if (!b) return fail();
                to = *b;
            } else {
                // "5/15" runs from 5 to the end of the field; a plain "5" is just 5.
                to = part.find('/') != std::string_view::npos ? rule.high : from;
            }
        }
        // Ranges do not wrap round: FRI-MON is 6 to 2 and fails. The bounds also keep values
        // inside the bitsets that parse_cron fills, whose set() throws on a position outside.
        if (from < rule.low || to > rule.high || from > to) return fail();
        for (int v = from; v <= to; v += step) out.push_back(v);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return out;
}

// An open day field has no bits set, which is why its flag is asked before the bitset. A
// restricted day must match in addition to the month.
bool day_matches(const CronSchedule& s, int y, int m, int d) {
    if (!s.months.test(static_cast<std::size_t>(m))) return false;
    if (!s.any_day_of_month && !s.days_of_month.test(static_cast<std::size_t>(d))) return false;
    if (!s.any_day_of_week && !s.days_of_week.test(static_cast<std::size_t>(day_of_week(y, m, d))))
        return false;
    return true;
}

// Callers go on from the last hit plus 1, which may equal N (minute 59 gives 60); the loop then
// does not run and the result is empty.
template <std::size_t N>
std::optional<int> first_at_or_after(const std::bitset<N>& bits, int from) {
    for (int i = std::max(from, 0); i < static_cast<int>(N); ++i)
        if (bits.test(static_cast<std::size_t>(i))) return i;
    return std::nullopt;
}

// The earliest time of day at or after h:m:s, if any.
std::optional<CivilTime> first_time_in_day(const CronSchedule& s, CivilTime day, int h, int m,
                                           int sec) {
    // The bounds m and sec count only while the search is in the starting hour and minute. From
    // 10:30:15, with hours 10 and 12 and minute and second 0, hour 10 has no minute from 30 on, so
    // hour 12 begins again at minute 0 and gives 12:00:00.
    for (auto hour = first_at_or_after(s.hours, h); hour;
         hour = first_at_or_after(s.hours, *hour + 1)) {
        const int m0 = *hour == h ? m : 0;
        for (auto minute = first_at_or_after(s.minutes, m0); minute;
             minute = first_at_or_after(s.minutes, *minute + 1)) {
            const int s0 = (*hour == h && *minute == m) ? sec : 0;
            if (auto second = first_at_or_after(s.seconds, s0)) {
                day.hour = *hour;
                day.minute = *minute;
                day.second = *second;
                return day;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// Years are counted from 1 March, which puts the leap day last; January and February belong to the
// year before. An era is 400 years or 146097 days, and 719468 moves day 0 to 1970-01-01. For that
// date y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 is 0.
long long days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

CivilTime civil_from_seconds(long long t) {
    long long days = t / 86400;
    long long rest = t % 86400;
    // Division rounds toward zero, so times before 1970 need a borrow: -1 gives day 0 and rest -1,
    // which become day -1 and 86399, or 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
    return CivilTime{y,
                     m,
                     d,
                     static_cast<int>(rest / 3600),
                     static_cast<int>(rest % 3600 / 60),
                     static_cast<int>(rest % 60)};
}

// month must be 1 to 12, as it indexes kDays. February has 29 days in 2000 but 28 in 2100, which
// is not divisible by 400.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int day_of_week(int year, int month, int day) {
    // 1970-01-01 was a Thursday (5).
    const long long days = days_from_civil(year, month, day);
    // Adding 7 keeps the sum positive before 1970. Day 0 gives 11 % 7 + 1 = 5, and day -1 gives 10
    // % 7 + 1 = 4, a Wednesday.
    return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

std::expected<CronSchedule, std::string> parse_cron(std::string_view expression) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < expression.size()) {
        while (i < expression.size() && std::isspace(static_cast<unsigned char>(expression[i])))
            ++i;
        const auto start = i;
        while (i < expression.size() && !std::isspace(static_cast<unsigned char>(expression[i])))
            ++i;
        if (i > start) fields.push_back(expression.substr(start, i - start));
    }
    if (fields.size() != 6 && fields.size() != 7)
        return std::unexpected(
            "A schedule has six fields: seconds, minutes, hours, day of month, month and day of "
            "week.");
    const FieldRule rules[] = {
        {"seconds", 0, 59, nullptr, 0, false},
        {"minutes", 0, 59, nullptr, 0, false},
        {"hours", 0, 23, nullptr, 0, false},
        {"day of month", 1, 31, nullptr, 0, true},
        {"month", 1, 12, kMonthNames.data(), kMonthNames.size(), false},
        {"day of week", 1, 7, kDayNames.data(), kDayNames.size(), true},
        {"year", 1970, 2199, nullptr, 0, false},
    };
    CronSchedule s;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const auto& rule = rules[f];
        const bool open = fields[f] == "?" || fields[f] == "*";
        if (fields[f] == "?" && !rule.question_allowed)
            return std::unexpected(
                fmt::format("\"?\" is only allowed for the day of month or the "
                            "day of week, not the {} field.",
                            rule.name));
        if (f == 3 && open) s.any_day_of_month = true;
        if (f == 5 && open) s.any_day_of_week = true;
        // Open day and year fields set no bits; the flags, or a year_from of 0, speak for them.
        // The other fields have no such flag, so their "*" goes through parse_field and sets the
        // whole range.
        if (open && (f == 3 || f == 5 || f == 6)) continue;
        auto values = parse_field(fields[f], rule);
        if (!values) return std::unexpected(values.error());
        for (int v : *values) {
            const auto bit = static_cast<std::size_t>(v);
            switch (f) {
                case 0:
                    s.seconds.set(bit);
                    break;
                case 1:
                    s.minutes.set(bit);
                    break;
                case 2:
                    s.hours.set(bit);
                    break;
                case 3:
                    s.days_of_month.set(bit);
                    break;
                case 4:
                    s.months.set(bit);
                    break;
                case 5:
                    s.days_of_week.set(bit);
                    break;
                default:
                    break;
            }
        }
        if (f == 3) s.any_day_of_month = false;
        if (f == 5) s.any_day_of_week = false;
        if (f == 6) {
            s.year_from = values->front();
            s.year_to = values->back();
        }
    }
    if (!s.any_day_of_month && !s.any_day_of_week)
        return std::unexpected(
            "Give either a day of month or a day of week, with \"?\" in the other.");
    return s;
}

std::optional<CivilTime> next_fire(const CronSchedule& s, const CivilTime& after) {
    // Start one second later, carrying into the next day when needed.
    CivilTime t = after;
    // One second is added, so each unit carries at most once. 23:59:59 comes out as hour 24, which
    // sends the search to midnight of the next day.
    int h = t.hour, m = t.minute, sec = t.second + 1;
    if (sec == 60) {
        sec = 0;
        if (++m == 60) {
            m = 0;
            ++h;
        }
    }
    bool first_day = h < 24;
    if (!first_day) h = m = sec = 0;
    int y = t.year, mo = t.month, d = t.day;
    if (!first_day) {
        if (++d > days_in_month(y, mo)) {
            d = 1;
            if (++mo > 12) {
                mo = 1;
                ++y;
            }
        }
    }
    // Eight years reach over the longest gap between leap days: after 29 February 2096 comes 29
    // February 2104, because 2100 has none.
    const int last_year = after.year + kSearchYears;
    while (y <= last_year) {
        if (s.year_from && (y < s.year_from || y > s.year_to)) {
            if (y > s.year_to) return std::nullopt;
            y = s.year_from;
            mo = d = 1;
            h = m = sec = 0;
            continue;
        }
        if (day_matches(s, y, mo, d)) {
            if (auto at = first_time_in_day(s, CivilTime{y, mo, d, 0, 0, 0}, h, m, sec)) return at;
        }
        // The starting time binds only the first day. With a daily 03:00:00 and after at 03:00:00,
        // the search begins at 03:00:01, finds nothing that day and takes 03:00:00 on the next.
        h = m = sec = 0;
        if (++d > days_in_month(y, mo)) {
            d = 1;
            if (++mo > 12) {
                mo = 1;
                ++y;
            }
        }
    }
    return std::nullopt;
}

}  // namespace brevant::engine::jobs
