/*
 * Normalises request times to the stored text form, moves days and formats percentages, all
 * without a database.
 */
#include "trading/trading_rules.hpp"

#include <fmt/format.h>

#include <chrono>

#include "spending/calendar.hpp"

namespace brevant::engine::trading {

std::optional<std::string> wall_time(std::string_view text) {
    if (text.size() == 10) {
        if (!spending::parse_day(text)) return std::nullopt;
        return std::string(text) + "T00:00:00";
    }
    auto t = trading_history::report_time(text);
    // The day is checked against the calendar as well, so only existing dates pass.
    if (!t || !spending::parse_day(std::string_view(*t).substr(0, 10))) return std::nullopt;
    return t;
}

std::string next_day(std::string_view day) {
    auto d = spending::parse_day(day.substr(0, 10));
    // Text that is no day comes back unchanged.
    if (!d) return std::string(day);
    return spending::format_day(*d + std::chrono::days(1));
}

std::string days_before(std::string_view day, int days) {
    auto d = spending::parse_day(day.substr(0, 10));
    if (!d) return std::string(day);
    return spending::format_day(*d - std::chrono::days(days));
}

std::string percent_text(trading_history::Decimal part, trading_history::Decimal whole) {
    if (whole.is_zero()) return "0.00";
    // Hundredths of a percent, rounded half away from zero.
    const __int128 scaled = static_cast<__int128>(part.micros()) * 10000 * 2;
    // The doubled quotient is halved after adding one: 1 of 3 gives 6666, then 3333, printed as
    // 33.33.
    __int128 q = scaled / whole.micros();
    q = q >= 0 ? (q + 1) / 2 : (q - 1) / 2;
    // The sign is kept apart because -5 / 100 is 0 and would lose it.
    const bool negative = q < 0;
    const auto magnitude = static_cast<long long>(negative ? -q : q);
    return fmt::format("{}{}.{:02}", negative ? "-" : "", magnitude / 100, magnitude % 100);
}

}  // namespace brevant::engine::trading
