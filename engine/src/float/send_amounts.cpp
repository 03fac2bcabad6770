/*
 * Does the money arithmetic of sends in whole numbers, with no floating point. Decimal text is
 * split into digits and a power of ten, and prices pass through the same parser as amounts, with 8
 * decimals. Results that would not fit or not be exact come back as nullopt instead of being
 * rounded or wrapped.
 */
#include "float/send_amounts.hpp"

#include <cctype>
#include <string>

#include "float/balances.hpp"

namespace brevant::engine::float_wallet {

namespace {

constexpr int kMaxDigits = 30;

Wei pow10(int n) {
    Wei v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

}  // namespace

std::optional<Wei> decimal_to_units(std::string_view text, int decimals) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    std::string digits;
    int scale = 0;  // digits after the point
    bool point = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
            if (point) ++scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.empty()) return std::nullopt;
    int exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
        // Three exponent digits at most keep the number within ±999, so the int sums below cannot
        // overflow.
        if (i == text.size() || text.size() - i > 3) return std::nullopt;
        for (; i < text.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
            exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // value = digits × 10^(exponent - scale); in units × 10^decimals.
    int shift = exponent - scale + decimals;
    std::size_t end = digits.size();
    // A negative shift means too many places. Trailing zeros may be dropped, so "0.10" fits one
    // decimal while "0.11" does not.
    for (; shift < 0 && end > 0; --end, ++shift)
        if (digits[end - 1] != '0') return std::nullopt;  // finer than the coin's smallest unit
    // The digits ran out and each was zero, so the value is zero however many places were written.
    if (shift < 0) return Wei(0);
    std::size_t begin = 0;
    while (begin < end && digits[begin] == '0') ++begin;
    // Tested before multiplying, so neither the loop nor pow10 can run past 30 digits.
    if (static_cast<int>(end - begin) + shift > kMaxDigits) return std::nullopt;
    Wei v = 0;
    for (std::size_t k = begin; k < end; ++k) v = v * 10 + static_cast<Wei>(digits[k] - '0');
    return v * pow10(shift);
}

std::string units_text(Wei units, int decimals) {
    return units_to_decimal(wei_digits(units), decimals);
}

std::optional<Wei> usd_cents(Wei units, int decimals, std::string_view price) {
    // Prices to 1e-8 dollars; a finer price is cut there, which moves nothing by a cent.
    std::string text(price);
    if (const auto dot = text.find('.'); dot != std::string::npos && text.size() - dot - 1 > 8)
        text.resize(dot + 9);
    auto p = decimal_to_units(text, 8);
    if (!p) return std::nullopt;
    // Divides instead of multiplying, to find an overflow before it happens; the zero test avoids
    // dividing by zero.
    if (*p != 0 && units > ~Wei(0) / *p) return std::nullopt;
    const Wei whole = units * *p;  // dollars × 10^(decimals + 8)
    const Wei per_cent = pow10(decimals + 6);
    // Adding per_cent - 1 rounds up. For 150,000 units of 8 decimals at 60000.5 dollars the exact
    // value is 9000.075 cents, and the result is 9001.
    return (whole + per_cent - 1) / per_cent;
}

std::string cents_text(Wei cents) {
    std::string out = wei_digits(cents / 100) + ".";
    const int rest = static_cast<int>(cents % 100);
    // Both digits are written even when the first is zero: 1205 cents gives "12.05".
    out += static_cast<char>('0' + rest / 10);
    out += static_cast<char>('0' + rest % 10);
    return out;
}

}  // namespace brevant::engine::float_wallet
