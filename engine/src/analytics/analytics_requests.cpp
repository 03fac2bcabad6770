/*
 * Turns the text of the two analytics requests into checked day ranges, or into an error sentence
 * for the client. Performance takes a month and year, capital a JSON object with dates and an
 * optional wallet. Both take today from the caller and cut the end of the range to it.
 */
#include "analytics/analytics_requests.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>

#include "analytics/series.hpp"

namespace brevant::engine::analytics {

namespace json = boost::json;
using std::chrono::sys_days;

namespace {

constexpr int kFirstYear = 1970;
constexpr int kLastYear = 9999;
// A year of daily points is what the screens ask for; a longer range is a mistake, not a chart.
constexpr std::chrono::days kMaxCapitalRange{400};

}  // namespace

std::expected<DayRange, std::string> performance_request(std::string_view message, sys_days today) {
    const auto colon = message.find(':');
    int month = -1, year = 0;
    // The number must fill the whole text, so "3x" and "1:2024:5" are refused.
    auto whole = [](std::string_view text, int& out) {
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return !text.empty() && ec == std::errc() && p == text.data() + text.size();
    };
    if (colon == std::string_view::npos || !whole(message.substr(0, colon), month) ||
        !whole(message.substr(colon + 1), year) || month < 0 || month > 11 || year < kFirstYear ||
        year > kLastYear)
        return std::unexpected(
            "The month must be given as its number from 0 to 11, a colon and the year.");
    // Months arrive counted from 0 but chrono counts from 1: "1:2024" becomes 1 to 29 February
    // 2024.
    const std::chrono::year_month ym{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month + 1)}};
    const sys_days first{ym / 1};
    const sys_days last{ym / std::chrono::last};
    // For a month that has not begun, the last day is today and so lies before the first.
    return DayRange{first, std::min(last, today)};
}

std::expected<CapitalRequest, std::string> capital_request(std::string_view message,
                                                           sys_days today) {
    boost::system::error_code ec;
    auto value = json::parse(message, ec);
    if (ec || !value.is_object())
        return std::unexpected("The capital request is not a JSON object.");
    const auto& o = value.as_object();
    CapitalRequest out;
    // A missing or null WalletId keeps the default; 5.0 is refused because it parses as a double.
    if (const auto* w = o.if_contains("WalletId"); w && !w->is_null()) {
        if (!w->is_int64()) return std::unexpected("WalletId must be a whole number.");
        out.wallet_id = w->as_int64();
    }
    auto day_of = [&](const char* name) -> std::optional<sys_days> {
        const auto* v = o.if_contains(name);
        if (!v || !v->is_string()) return std::nullopt;
        return parse_day(v->as_string());
    };
    auto from = day_of("from");
    auto to = day_of("to");
    if (!from || !to) return std::unexpected("The capital request needs the dates from and to.");
    if (*to < *from) return std::unexpected("The end of the range lies before its start.");
    // The span is measured before the cut to today, so future days count towards the limit. A
    // difference of exactly 400 days passes.
    if (*to - *from > kMaxCapitalRange)
        return std::unexpected("The capital range may span at most 400 days.");
    out.days = {*from, std::min(*to, today)};
    return out;
}

}  // namespace brevant::engine::analytics
