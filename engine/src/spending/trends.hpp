#pragma once
// Month-by-month income, expense and category sums over a range of months, in USD.
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spending/ledger.hpp"

namespace brevant::engine::spending {

// Longer ranges are refused: twenty years of months is more than a chart can show.
inline constexpr int kMaxTrendMonths = 240;

// One sum of booked USD amounts: a category (or none) of one kind in one month.
struct TrendSum {
    std::string month;  // "YYYY-MM"
    int kind = 1;       // 1 expense, 2 income
    std::optional<std::int64_t> category_id;
    std::optional<std::string> name, system_key, color;
    Units units = 0;
};

// The report of the months `from`..`to` (both included) from the sums; no sums, no months.
boost::json::object assemble_trends(std::chrono::year_month from, std::chrono::year_month to,
                                    const std::vector<TrendSum>& sums);

// The report read from the ledger; a refusal when the range is reversed or too long.
Result<boost::json::object> spending_trends(Database& db, std::chrono::year_month from,
                                            std::chrono::year_month to);

}  // namespace brevant::engine::spending
