/*
 * Multiplies decimal numbers as 128-bit integers and rounds the result once, to money units,
 * instead of going through floating point. coin_value and value_change parse their text and share
 * product, which gives nothing when a factor or the result is out of range.
 */
#include "portfolio/coin_value.hpp"

namespace brevant::engine::portfolio {

namespace {

constexpr __int128 kDigitsLimit = static_cast<__int128>(1'000'000'000'000'000'000LL);  // 1e18

std::optional<spending::Units> product(const spending::Decimal& a, const spending::Decimal& b) {
    const auto abs = [](__int128 v) { return v < 0 ? -v : v; };
    if (abs(a.digits) >= kDigitsLimit || abs(b.digits) >= kDigitsLimit) return std::nullopt;
    const __int128 digits = a.digits * b.digits;
    int scale = a.scale + b.scale;
    __int128 den = 1;
    __int128 num = digits;
    // Brings the product to four decimals: 0.5 × 3.25 is 5 × 325 = 1625 at scale 3, so 16250
    // units. Extra decimals go into the divisor and are rounded off.
    if (scale >= spending::kMoneyDecimals) {
        for (int i = spending::kMoneyDecimals; i < scale; ++i) den *= 10;
    } else {
        for (; scale < spending::kMoneyDecimals; ++scale) num *= 10;
    }
    const __int128 units = spending::divide_half_even(num, den);
    if (abs(units) > spending::kMaxMoneyUnits) return std::nullopt;
    return static_cast<spending::Units>(units);
}

}  // namespace

std::optional<spending::Units> coin_value(std::string_view volume, std::string_view price) {
    const auto v = spending::parse_decimal(volume);
    const auto p = spending::parse_decimal(price);
    if (!v || !p) return std::nullopt;
    return product(*v, *p);
}

std::optional<spending::Units> value_change(std::string_view volume, std::int64_t change) {
    const auto v = spending::parse_decimal(volume);
    if (!v) return std::nullopt;
    return product(*v, spending::Decimal{change, 8});
}

std::optional<double> share_percent(spending::Units part, spending::Units whole) {
    if (whole <= 0) return std::nullopt;
    // Counts in hundredths of a percent: 1 of 3 gives 3333, returned as 33.33.
    const __int128 hundredths =
        spending::divide_half_even(static_cast<__int128>(part) * 10'000, whole);
    return static_cast<double>(hundredths) / 100.0;
}

}  // namespace brevant::engine::portfolio
