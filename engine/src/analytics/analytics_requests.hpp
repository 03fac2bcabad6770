#pragma once
// The analytics screens' hub requests, read from their frame text. Pure.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brevant::engine::analytics {

struct DayRange {
    std::chrono::sys_days first;
    std::chrono::sys_days last;
};

// "2:2026" (the zero-based month, a colon and the year): that month's days up to `today`.
// An empty range (last before first) for a month still to come.
std::expected<DayRange, std::string> performance_request(std::string_view message,
                                                         std::chrono::sys_days today);

struct CapitalRequest {
    std::int64_t wallet_id = 0;
    DayRange days;
};
// {"WalletId": 0, "from": "2026-01-02T00:00:00Z", "to": "..."}: the days from `from` to `to`,
// no later than `today`.
std::expected<CapitalRequest, std::string> capital_request(std::string_view message,
                                                           std::chrono::sys_days today);

}  // namespace brevant::engine::analytics
