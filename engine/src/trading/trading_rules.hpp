#pragma once
// Small pure rules of the trading endpoints: ranges of wall-clock times, days, percentages.
#include <optional>
#include <string>
#include <string_view>

#include "trading_history/history.hpp"

namespace brevant::engine::trading {

// "yyyy-MM-ddTHH:mm:ss" (also with a space, without seconds, or a bare day) → the stored form.
std::optional<std::string> wall_time(std::string_view text);
// The day after "yyyy-MM-dd", same form.
std::string next_day(std::string_view day);
// The day `days` before "yyyy-MM-dd".
std::string days_before(std::string_view day, int days);
// `part` as a percentage of `whole`, rounded half away from zero to two decimals; "0.00" when
// the whole is zero.
std::string percent_text(trading_history::Decimal part, trading_history::Decimal whole);

}  // namespace brevant::engine::trading
