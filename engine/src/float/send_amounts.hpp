#pragma once
// Amounts and prices of a withdrawal as exact integers: decimal text (plain or with an
// exponent, as JSON numbers come) to base units, and a coin amount's dollar value in cents,
// rounded up so that the daily cap is never passed by rounding.
#include <optional>
#include <string_view>

#include "float/eth_tx.hpp"

namespace brevant::engine::float_wallet {

// "0.1", "1E-1", "25" → base units with `decimals` places; nullopt for a negative, malformed or
// over-precise amount, or one beyond 10^30 units.
std::optional<Wei> decimal_to_units(std::string_view text, int decimals);
// Base units as decimal text ("12345", 8 → "0.00012345").
std::string units_text(Wei units, int decimals);
// units × price ÷ 10^decimals, in cents, rounded up; price is decimal dollars.
std::optional<Wei> usd_cents(Wei units, int decimals, std::string_view price);
// Cents as dollars with two decimals.
std::string cents_text(Wei cents);

}  // namespace brevant::engine::float_wallet
