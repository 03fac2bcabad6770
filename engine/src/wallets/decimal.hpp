#pragma once
// Exact decimal numbers for balances and rates: a 128-bit mantissa and a count of decimals. Sums
// and products are exact; the only rounding is the one `rounded` and `divided` do, half away
// from zero.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::wallets {

class Decimal {
  public:
    static constexpr int kMaxScale = 18;

    Decimal() = default;
    static Decimal from_int(long long value) { return Decimal(value, 0); }
    // "12", "-0.50", "+3.", ".25"; blanks around are ignored; nothing else is accepted.
    static std::optional<Decimal> parse(std::string_view text);
    // The shortest decimal text that reads back as `value`; nullopt for infinities and NaN.
    static std::optional<Decimal> from_double(double value);

    Decimal operator+(const Decimal& other) const;
    Decimal operator-(const Decimal& other) const;
    // Exact while the result has at most kMaxScale decimals, else rounded to kMaxScale.
    Decimal operator*(const Decimal& other) const;
    // `*this / divisor` rounded to `scale` decimals; nullopt when dividing by zero.
    std::optional<Decimal> divided(const Decimal& divisor, int scale) const;
    Decimal rounded(int scale) const;

    bool is_zero() const { return mantissa_ == 0; }
    bool is_negative() const { return mantissa_ < 0; }
    int compare(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return compare(other) == 0; }

    // Plain text without trailing zeros after the point ("1.5", "-3", "0").
    std::string text() const;
    // Text with exactly `scale` decimals after rounding.
    std::string fixed(int scale) const;
    double approx() const;

  private:
    Decimal(__int128 mantissa, int scale) : mantissa_(mantissa), scale_(scale) {}
    Decimal with_scale(int scale) const;  // only upwards
    __int128 mantissa_ = 0;
    int scale_ = 0;
};

}  // namespace brevant::engine::wallets
