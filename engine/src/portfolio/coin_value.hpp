#pragma once
// A coin's value from its volume and price, exact to the ten-thousandth of a dollar.
#include <optional>
#include <string_view>

#include "spending/money.hpp"

namespace brevant::engine::portfolio {

// volume × price rounded half-to-even to money units; nullopt when either is not a number or the
// product is beyond the money limit.
std::optional<spending::Units> coin_value(std::string_view volume, std::string_view price);

// volume × a change of price in 1e-8 units, in money units.
std::optional<spending::Units> value_change(std::string_view volume, std::int64_t change);

// part ÷ whole × 100 to two decimals; nullopt when whole is not above zero.
std::optional<double> share_percent(spending::Units part, spending::Units whole);

}  // namespace brevant::engine::portfolio
