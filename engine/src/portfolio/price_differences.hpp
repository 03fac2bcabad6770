#pragma once
// Movement of a coin over a chosen number of days from its stored daily closes, and how unusual
// that movement is against a reference coin (a z-score of the coin's return less the reference's
// over the same days, measured against the same difference on the days before).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brevant::engine::portfolio {

struct DailyClose {
    std::int64_t time;   // bar start, seconds since 1970 UTC
    std::int64_t close;  // in 1e-8 units
};

// Intervals the screen offers, in days.
bool valid_interval(int days);

// How many past windows a z-score is measured against, and the fewest it needs.
inline constexpr std::size_t kScoreWindows = 90;
inline constexpr std::size_t kMinScoreWindows = 5;

// The close at or before `time`; nullopt when the history starts later.
std::optional<DailyClose> close_at(std::span<const DailyClose> closes, std::int64_t time);

// Percent change from the close `days` before the last one to the last; nullopt without both.
std::optional<double> price_difference(std::span<const DailyClose> closes, int days);

// Change of the last close from the one `days` before, in 1e-8 units; nullopt without both.
std::optional<std::int64_t> close_change(std::span<const DailyClose> closes, int days);

// The z-score of the coin's `days` return less the reference's, ending at the last close of the
// coin, against the same differences ending on each earlier day; nullopt with too little shared
// history or no spread.
std::optional<double> relative_z_score(std::span<const DailyClose> coin,
                                       std::span<const DailyClose> reference, int days);

}  // namespace brevant::engine::portfolio
