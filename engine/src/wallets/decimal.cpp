/*
 * Does the arithmetic of Decimal on a mantissa and a scale, the value being mantissa / 10^scale,
 * so 1.50 is 150 with scale 2. Sums and comparisons raise the smaller scale through with_scale;
 * arithmetic that loses decimals goes through div_round. Text comes in through parse and goes out
 * through fixed, whose result text trims.
 */
#include "wallets/decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brevant::engine::wallets {

namespace {

// n may be at most 38, the largest power of ten an __int128 holds; zero or less gives 1.
__int128 pow10(int n) {
    __int128 v = 1;
    for (int i = 0; i < n; ++i) v *= 10;
    return v;
}

// Divides rounding half away from zero.
__int128 div_round(__int128 a, __int128 b) {
    const bool negative = (a < 0) != (b < 0);
    const __int128 ua = a < 0 ? -a : a;
    const __int128 ub = b < 0 ? -b : b;
    __int128 q = ua / ub;
    // The remainder is at least half the divisor: -5 / 2 gives 2 remainder 1, and 1 * 2 >= 2 makes
    // it 3, then -3.
    if ((ua % ub) * 2 >= ub) ++q;
    return negative ? -q : q;
}

// Past this many digits a mantissa could overflow in a product.
constexpr int kMaxDigits = 30;

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    __int128 m = 0;
    int scale = 0;
    int digits = 0;
    bool point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        if (point) {
            if (scale == kMaxScale) continue;  // digits past the last kept decimal are dropped
            ++scale;
        }
        // Leading zeros are free: 0.0005 counts one digit, 1.50 three.
        if (m != 0 || c != '0') ++digits;
        if (digits > kMaxDigits) return std::nullopt;
        m = m * 10 + (c - '0');
    }
    // Catches what the loop lets through without a digit: nothing at all, a lone sign or a lone
    // point.
    if (text.empty() || text == ".") return std::nullopt;
    return Decimal(negative ? -m : m, scale);
}

// Prints the value in full and reuses parse, so its limits hold here too: 1e30 has 31 digits and
// gives nullopt, and 1e-19 is cut to 0.
std::optional<Decimal> Decimal::from_double(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return std::nullopt;
    return parse(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

Decimal Decimal::with_scale(int scale) const {
    if (scale <= scale_) return *this;
    return Decimal(mantissa_ * pow10(scale - scale_), scale);
}

Decimal Decimal::operator+(const Decimal& other) const {
    const int scale = std::max(scale_, other.scale_);
    return Decimal(with_scale(scale).mantissa_ + other.with_scale(scale).mantissa_, scale);
}

Decimal Decimal::operator-(const Decimal& other) const {
    const int scale = std::max(scale_, other.scale_);
    return Decimal(with_scale(scale).mantissa_ - other.with_scale(scale).mantissa_, scale);
}

// The scales add up: 1.5 * 0.25 is 15 * 25 = 375 with scale 3, so 0.375.
Decimal Decimal::operator*(const Decimal& other) const {
    Decimal product(mantissa_ * other.mantissa_, scale_ + other.scale_);
    return product.scale_ > kMaxScale ? product.rounded(kMaxScale) : product;
}

std::optional<Decimal> Decimal::divided(const Decimal& divisor, int scale) const {
    if (divisor.mantissa_ == 0) return std::nullopt;
    // a/10^sa ÷ b/10^sb = (a·10^(scale+sb−sa)) / b, in units of 10^−scale.
    const int shift = scale + divisor.scale_ - scale_;
    __int128 num = mantissa_;
    __int128 den = divisor.mantissa_;
    if (shift >= 0)
        num *= pow10(shift);
    else
        den *= pow10(-shift);
    // 1 / 3 at scale 4 is 10000 / 3, so 3333 or 0.3333; 1.2345 / 1 at scale 2 has shift -2 and is
    // 12345 / 100, so 1.23.
    return Decimal(div_round(num, den), scale);
}

Decimal Decimal::rounded(int scale) const {
    if (scale >= scale_) return with_scale(scale);
    return Decimal(div_round(mantissa_, pow10(scale_ - scale)), scale);
}

int Decimal::compare(const Decimal& other) const {
    const int scale = std::max(scale_, other.scale_);
    const auto a = with_scale(scale).mantissa_;
    const auto b = other.with_scale(scale).mantissa_;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Digits come out last first, so zeros added before the reversal become leading ones: -0.05 at
// scale 2 goes 5, 500, 005, then 0.05 and the sign. The sign follows the rounded mantissa, so
// -0.001 at scale 2 is 0.00.
std::string Decimal::fixed(int scale) const {
    const Decimal r = rounded(scale);
    __int128 m = r.mantissa_ < 0 ? -r.mantissa_ : r.mantissa_;
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    while (static_cast<int>(digits.size()) <= scale) digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    if (scale > 0) digits.insert(digits.end() - scale, '.');
    if (r.mantissa_ < 0) digits.insert(digits.begin(), '-');
    return digits;
}

std::string Decimal::text() const {
    std::string s = fixed(scale_);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

double Decimal::approx() const {
    return static_cast<double>(mantissa_) / static_cast<double>(pow10(scale_));
}

}  // namespace brevant::engine::wallets
