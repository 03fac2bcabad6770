#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::statements {

// An exact amount in millionths: statement files carry up to four decimals (fund cash lines),
// trading reports five; six leave room without ever touching binary floating point.
class Decimal {
  public:
    static constexpr int kScale = 6;
    static constexpr std::int64_t kUnit = 1'000'000;
    // Integer parts up to twelve digits, so sums of many amounts stay far from overflow.
    static constexpr std::int64_t kMaxMagnitude = 999'999'999'999 * kUnit;

    constexpr Decimal() = default;
    static constexpr Decimal from_micros(std::int64_t micros) { return Decimal(micros); }
    static constexpr Decimal from_minor(std::int64_t minor, int digits) {
        std::int64_t unit = 1;
        for (int i = digits; i < kScale; ++i) unit *= 10;
        return Decimal(minor * unit);
    }

    constexpr std::int64_t micros() const { return micros_; }
    constexpr bool is_zero() const { return micros_ == 0; }
    constexpr bool is_negative() const { return micros_ < 0; }
    constexpr Decimal negated() const { return Decimal(-micros_); }
    constexpr Decimal abs() const { return micros_ < 0 ? negated() : *this; }
    // Minor units at `digits` decimals when the amount has no finer part, else nothing.
    std::optional<std::int64_t> to_minor(int digits) const;
    // Plain text: '-' for negatives, '.' as the separator, at least `min_fraction` decimals.
    std::string to_string(int min_fraction = 2) const;

    friend constexpr auto operator<=>(Decimal, Decimal) = default;
    friend constexpr bool operator==(Decimal, Decimal) = default;

  private:
    constexpr explicit Decimal(std::int64_t micros) : micros_(micros) {}
    std::int64_t micros_ = 0;
};

// Checked sum: nothing when it would leave the representable range.
std::optional<Decimal> checked_add(Decimal a, Decimal b);

struct AmountStyle {
    char decimal_separator = '.';
    // Thousands grouping by the other separator, blanks or apostrophes.
    bool allow_grouping = true;
};

// Reads an amount as banks write it: a leading or trailing sign, a negative in parentheses,
// grouping, and a currency symbol or code around the figure. Nothing when it is not one.
std::optional<Decimal> parse_amount(std::string_view text, AmountStyle style = {});

}  // namespace brevant::engine::statements

namespace brevant::engine::statements {

// For files that do not say which separator they use: with both '.' and ',' the last is the
// decimal separator; a lone one is decimal unless exactly three digits follow it.
std::optional<Decimal> parse_amount_any_separator(std::string_view text);

}  // namespace brevant::engine::statements
