#pragma once
// Exact money: amounts are integers in ten-thousandths of their currency unit, rates are decimal
// numbers, and every rounding is half-to-even at the fourth decimal.
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::spending {

inline constexpr int kMoneyDecimals = 4;
inline constexpr std::int64_t kMoneyScale = 10'000;
// Larger amounts are refused so products with rates never overflow.
inline constexpr std::int64_t kMaxMoneyUnits = 1'000'000'000'000'000;  // 1e11 currency units

using Units = std::int64_t;

// A decimal number `digits` × 10^-scale.
struct Decimal {
    __int128 digits = 0;
    int scale = 0;
};

// Plain decimal text: optional sign, digits, optional point and digits; nothing else.
std::optional<Decimal> parse_decimal(std::string_view text);

// Rounds the quotient half-to-even; `den` is positive.
__int128 divide_half_even(__int128 num, __int128 den);

// Text or a JSON number as money units, rounded half-to-even beyond four decimals; nullopt for
// anything else or an amount beyond the limit.
std::optional<Units> parse_money(std::string_view text);
std::optional<Units> money_from_json(const boost::json::value& value);

// "12.5" → "12.50", "0.1234" stays, "-3" → "-3.00": at least two decimals, no trailing zeros
// beyond them.
std::string format_money(Units units);

// amount × rate and amount ÷ rate, rounded half-to-even to money units; nullopt for a zero rate.
std::optional<Units> multiply(Units amount, const Decimal& rate);
std::optional<Units> divide(Units amount, const Decimal& rate);

// part ÷ whole × 100 to one decimal, half-to-even; nullopt when whole is not above zero.
std::optional<double> percent_of(Units part, Units whole);

}  // namespace brevant::engine::spending
