/*
 * Does money arithmetic in whole numbers: text becomes digits with a scale, then ten-thousandths
 * of a unit, and products and quotients are formed in 128 bits before divide_half_even rounds
 * them. Strings and JSON doubles go through parse_decimal and from_decimal, while JSON integers
 * are scaled directly. An empty result is the one sign of refusal, whether for unreadable input,
 * an unusable divisor or an amount past kMaxMoneyUnits.
 */
#include "spending/money.hpp"

#include <charconv>
#include <cmath>

namespace brevant::engine::spending {

namespace {

// Leading and trailing zeros count too. Twenty digits leave room in 128 bits for the extra factor
// of up to 10^4 in from_decimal.
constexpr int kMaxDecimalDigits = 20;

__int128 pow10(int n) {
    __int128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

__int128 abs128(__int128 v) {
    return v < 0 ? -v : v;
}

std::optional<Units> from_decimal(const Decimal& d) {
    __int128 units = d.scale <= kMoneyDecimals
                         ? d.digits * pow10(kMoneyDecimals - d.scale)
                         : divide_half_even(d.digits, pow10(d.scale - kMoneyDecimals));
    if (abs128(units) > kMaxMoneyUnits) return std::nullopt;
    return static_cast<Units>(units);
}

}  // namespace

std::optional<Decimal> parse_decimal(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    Decimal out;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        if (++digits > kMaxDecimalDigits) return std::nullopt;
        out.digits = out.digits * 10 + (c - '0');
        if (point) ++out.scale;
    }
    // Refuses "", "-" and ".", while "5." and ".5" pass.
    if (digits == 0) return std::nullopt;
    if (negative) out.digits = -out.digits;
    return out;
}

// The sign is set aside so both directions round alike: 25/10 stays 2, 35/10 goes to 4 and -35/10
// to -4.
__int128 divide_half_even(__int128 num, __int128 den) {
    const bool negative = num < 0;
    const __int128 n = abs128(num);
    __int128 q = n / den;
    const __int128 r = n % den;
    if (2 * r > den || (2 * r == den && q % 2 == 1)) ++q;
    return negative ? -q : q;
}

std::optional<Units> parse_money(std::string_view text) {
    auto d = parse_decimal(text);
    if (!d) return std::nullopt;
    return from_decimal(*d);
}

std::optional<Units> money_from_json(const boost::json::value& value) {
    if (value.is_string()) return parse_money(value.as_string());
    if (value.is_int64()) {
        const auto v = value.as_int64();
        if (v > kMaxMoneyUnits / kMoneyScale || v < -kMaxMoneyUnits / kMoneyScale)
            return std::nullopt;
        return v * kMoneyScale;
    }
    if (value.is_uint64()) return std::nullopt;  // beyond any amount we take
    if (value.is_double()) {
        // The shortest text that reads back as the same double is the decimal the sender wrote.
        const double v = value.as_double();
        if (!std::isfinite(v)) return std::nullopt;
        char buf[64];
        // Fixed notation avoids an exponent, which parse_decimal refuses; a text longer than the
        // buffer ends in an error here.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        if (ec != std::errc()) return std::nullopt;
        return parse_money(std::string_view(buf, end));
    }
    return std::nullopt;
}

std::string format_money(Units units) {
    const bool negative = units < 0;
    // Negating as unsigned also works for the lowest 64-bit value, which has no positive
    // counterpart.
    const std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(units) : units;
    std::string frac = std::to_string(a % kMoneyScale);
    // For 500 units, "500" is padded to "0500" and trimmed to "05", giving "0.05".
    frac.insert(0, kMoneyDecimals - frac.size(), '0');
    while (frac.size() > 2 && frac.back() == '0') frac.pop_back();
    return (negative ? "-" : "") + std::to_string(a / kMoneyScale) + "." + frac;
}

// 1.5 at a rate of 1.08125: 15000 × 108125 / 10^5 = 16218.75, rounded to 16219 units or 1.6219.
std::optional<Units> multiply(Units amount, const Decimal& rate) {
    if (rate.digits == 0) return std::nullopt;
    const __int128 v =
        divide_half_even(static_cast<__int128>(amount) * rate.digits, pow10(rate.scale));
    if (abs128(v) > kMaxMoneyUnits) return std::nullopt;
    return static_cast<Units>(v);
}

std::optional<Units> divide(Units amount, const Decimal& rate) {
    if (rate.digits == 0) return std::nullopt;
    __int128 num = static_cast<__int128>(amount) * pow10(rate.scale);
    __int128 den = rate.digits;
    // divide_half_even needs a positive divisor, so the sign moves to the numerator.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const __int128 v = divide_half_even(num, den);
    if (abs128(v) > kMaxMoneyUnits) return std::nullopt;
    return static_cast<Units>(v);
}

std::optional<double> percent_of(Units part, Units whole) {
    if (whole <= 0) return std::nullopt;
    // Tenths of a percent in integers, then one conversion for the answer.
    const __int128 tenths = divide_half_even(static_cast<__int128>(part) * 1000, whole);
    // A part of 1 in a whole of 3: 1000 / 3 rounds to 333 tenths, returned as 33.3.
    return static_cast<double>(tenths) / 10.0;
}

}  // namespace brevant::engine::spending
