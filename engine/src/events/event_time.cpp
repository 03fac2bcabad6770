/*
 * Reads an ISO-8601 date and time and writes the same instant as fixed-width UTC text. The part up
 * to the minutes is read at fixed positions; a cursor then passes over optional seconds, fraction
 * and zone and must end exactly at the end of the text. Malformed or impossible input gives
 * nullopt.
 */
#include "events/event_time.hpp"

#include <fmt/format.h>

#include <cctype>
#include <chrono>

namespace brevant::engine::events {

namespace {

// Reads exactly `width` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
    if (pos + width > text.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// A position past the end is simply no match, so callers can probe for optional parts without
// checking the length.
bool at(std::string_view text, std::size_t pos, char c) {
    return pos < text.size() && text[pos] == c;
}

}  // namespace

std::optional<std::string> normalize_utc(std::string_view text) {
    using namespace std::chrono;
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2), mi = digits(text, 14, 2);
    if (!y || !mo || !d || !h || !mi || !at(text, 4, '-') || !at(text, 7, '-') ||
        !(at(text, 10, 'T') || at(text, 10, ' ')) || !at(text, 13, ':'))
        return std::nullopt;
    // 16 is the length of "YYYY-MM-DDTHH:MM", where the optional parts begin.
    std::size_t pos = 16;
    int s = 0;
    if (at(text, pos, ':')) {
        const auto sec = digits(text, pos + 1, 2);
        if (!sec) return std::nullopt;
        s = *sec;
        pos += 3;
        if (at(text, pos, '.')) {
            // Digits of the fraction are checked but dropped, so 12:00:00.9 becomes 12:00:00; a
            // dot without digits is refused.
            const std::size_t start = ++pos;
            while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
            if (pos == start) return std::nullopt;
        }
    }
    // Stays 0 when no zone is given, so such a time is taken as UTC.
    int offset_minutes = 0;
    if (at(text, pos, 'Z')) {
        ++pos;
    } else if (at(text, pos, '+') || at(text, pos, '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        const auto oh = digits(text, pos + 1, 2), om = digits(text, pos + 4, 2);
        if (!oh || !om || !at(text, pos + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
        offset_minutes = sign * (*oh * 60 + *om);
        pos += 6;
    }
    if (pos != text.size()) return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    // digits checks only the form, so ranges are tested here: 2023-02-29, hour 24 and second 60
    // are all refused.
    if (!date.ok() || *h > 23 || *mi > 59 || s > 59) return std::nullopt;
    // Taking the offset away gives UTC, and the date may change: 2024-01-01T01:30+02:00 becomes
    // 2023-12-31T23:30:00Z.
    const sys_seconds local =
        sys_days{date} + hours{*h} + minutes{*mi} + seconds{s} - minutes{offset_minutes};
    // floor rounds down before 1970 as well, so the time of day left over is never negative.
    const auto day_point = floor<days>(local);
    const year_month_day utc_date{day_point};
    const hh_mm_ss clock{local - day_point};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(utc_date.year()),
                       static_cast<unsigned>(utc_date.month()),
                       static_cast<unsigned>(utc_date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

}  // namespace brevant::engine::events
