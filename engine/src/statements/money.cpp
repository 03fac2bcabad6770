/*
 * Turns amounts written as text into whole millionths and back, without floating point.
 * parse_amount peels the text from the outside in, parentheses, currency and sign, then reads what
 * is left strictly as digits, grouping marks and one decimal separator; a leftover character makes
 * it return nothing. parse_amount_any_separator only chooses the separator and leaves the reading
 * to parse_amount. The strip helpers shorten the caller's view in place, and the digit limits keep
 * the final multiplication within 64 bits.
 */
#include "statements/money.hpp"

#include <array>

#include "statements/statement.hpp"

namespace brevant::engine::statements {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Currency marks that may stand before or after a figure.
constexpr std::array<std::string_view, 9> kCurrencySymbols = {
    "$",   "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xBD", "\xE2\x82\xB9",
    "CHF", "Fr.",          "kr"};

bool strip_currency_prefix(std::string_view& s) {
    for (auto sym : kCurrencySymbols) {
        if (s.starts_with(sym)) {
            s.remove_prefix(sym.size());
            s = trim(s);
            return true;
        }
    }
    // A three-letter code counts only before a blank, digit or sign, so "USD12" loses its code
    // while "USDT 5" stays whole and is refused later. The size test guards s[3].
    if (s.size() > 3 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z' && s[2] >= 'A' &&
        s[2] <= 'Z' && (s[3] == ' ' || is_digit(s[3]) || s[3] == '-' || s[3] == '+')) {
        s.remove_prefix(3);
        s = trim(s);
        return true;
    }
    return false;
}

bool strip_currency_suffix(std::string_view& s) {
    for (auto sym : kCurrencySymbols) {
        if (s.ends_with(sym)) {
            s.remove_suffix(sym.size());
            s = trim(s);
            return true;
        }
    }
    if (s.size() > 3) {
        auto t = s.substr(s.size() - 3);
        // The character before the code must be a blank or digit, as in "12.50 EUR" or "12.50EUR".
        char before = s[s.size() - 4];
        if (t[0] >= 'A' && t[0] <= 'Z' && t[1] >= 'A' && t[1] <= 'Z' && t[2] >= 'A' &&
            t[2] <= 'Z' && (before == ' ' || is_digit(before))) {
            s.remove_suffix(3);
            s = trim(s);
            return true;
        }
    }
    return false;
}

// Grouping marks: the other separator, blanks, apostrophes, and the no-break spaces of
// spreadsheet exports (U+00A0, U+202F) and the right single quote (U+2019).
std::size_t grouping_mark_length(std::string_view s, char decimal_separator) {
    // The result is the mark's length in bytes, 0 for no mark, so the caller can step over
    // multi-byte characters whole.
    if (s.empty()) return 0;
    char other = decimal_separator == '.' ? ',' : '.';
    if (s[0] == other || s[0] == ' ' || s[0] == '\'') return 1;
    if (s.starts_with("\xC2\xA0")) return 2;
    if (s.starts_with("\xE2\x80\xAF") || s.starts_with("\xE2\x80\x99")) return 3;
    return 0;
}

}  // namespace

std::optional<std::int64_t> Decimal::to_minor(int digits) const {
    if (digits < 0 || digits > kScale) return std::nullopt;
    std::int64_t unit = 1;
    // unit is the number of millionths in one minor unit: with 2 digits it is 10,000, so 12.34
    // (12,340,000) gives 1234, while 12.345 leaves a remainder of 5,000 and gives nothing.
    for (int i = digits; i < kScale; ++i) unit *= 10;
    if (micros_ % unit != 0) return std::nullopt;
    return micros_ / unit;
}

std::string Decimal::to_string(int min_fraction) const {
    // Negating as unsigned also handles the smallest 64-bit value, whose magnitude has no signed
    // counterpart.
    std::uint64_t magnitude =
        micros_ < 0 ? 0 - static_cast<std::uint64_t>(micros_) : static_cast<std::uint64_t>(micros_);
    std::uint64_t whole = magnitude / kUnit;
    std::uint64_t frac = magnitude % kUnit;
    std::string digits = std::to_string(frac);
    // Leading zeros restore the place value: 1.05 has the fraction 50000, padded to "050000" and
    // then cut to "05".
    digits.insert(0, static_cast<std::size_t>(kScale) - digits.size(), '0');
    std::size_t keep = digits.size();
    while (keep > static_cast<std::size_t>(min_fraction) && digits[keep - 1] == '0') --keep;
    digits.resize(keep);
    std::string out = micros_ < 0 ? "-" : "";
    out += std::to_string(whole);
    if (!digits.empty()) out += "." + digits;
    return out;
}

std::optional<Decimal> checked_add(Decimal a, Decimal b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a.micros(), b.micros(), &sum)) return std::nullopt;
    return Decimal::from_micros(sum);
}

std::optional<Decimal> parse_amount(std::string_view text, AmountStyle style) {
    std::string_view s = trim(text);
    if (s.empty() || s.size() > 64) return std::nullopt;
    bool negative = false;
    if (s.front() == '(' && s.back() == ')') {
        negative = true;
        s = trim(s.substr(1, s.size() - 2));
    }
    strip_currency_prefix(s);
    auto take_sign = [&](bool leading) {
        if (s.empty()) return false;
        char c = leading ? s.front() : s.back();
        if (c != '-' && c != '+') return false;
        if (c == '-') negative = !negative;
        leading ? s.remove_prefix(1) : s.remove_suffix(1);
        s = trim(s);
        return true;
    };
    bool signed_front = take_sign(true);
    // A currency mark may stand on either side of the sign: "$-5" is handled by the first call,
    // "-$5" by this one.
    strip_currency_prefix(s);
    strip_currency_suffix(s);
    // A trailing sign is taken only when none led, so "-5-" keeps its last '-' and is refused by
    // the digit loop.
    if (!signed_front) take_sign(false);
    if (s.empty()) return std::nullopt;

    std::uint64_t whole = 0;
    int whole_digits = 0;
    std::size_t i = 0;
    bool last_was_digit = false;
    // Groups after a grouping mark hold three digits, so a misread separator ("12,5" in a
    // file using '.') is refused instead of read a thousand times too large.
    int group_digits = 0;
    bool grouped = false;
    while (i < s.size()) {
        char c = s[i];
        if (is_digit(c)) {
            ++group_digits;
            // Leading zeros do not count towards the limit of twelve digits.
            if (whole_digits > 0 || c != '0') ++whole_digits;
            if (whole_digits > 12) return std::nullopt;
            whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
            last_was_digit = true;
            ++i;
            continue;
        }
        if (c == style.decimal_separator) break;
        std::size_t mark =
            style.allow_grouping ? grouping_mark_length(s.substr(i), style.decimal_separator) : 0;
        // A grouping mark stands between digits only.
        if (mark == 0 || !last_was_digit || i + mark >= s.size() || !is_digit(s[i + mark])) {
            return std::nullopt;
        }
        // The first group may hold one to three digits, each later one exactly three: "1,234,567"
        // passes, "1234,567" does not.
        if ((grouped && group_digits != 3) || (!grouped && group_digits > 3)) return std::nullopt;
        grouped = true;
        group_digits = 0;
        last_was_digit = false;
        i += mark;
    }
    if (grouped && group_digits != 3) return std::nullopt;
    // ".5" and "5." are both accepted; a lone separator is not.
    bool any_whole = i > 0;
    std::uint64_t frac = 0;
    int frac_digits = 0;
    if (i < s.size()) {
        ++i;  // the decimal separator
        for (; i < s.size(); ++i) {
            if (!is_digit(s[i])) return std::nullopt;
            if (frac_digits == Decimal::kScale) {
                // Finer than a millionth is never a money amount.
                if (s[i] != '0') return std::nullopt;
                continue;
            }
            frac = frac * 10 + static_cast<std::uint64_t>(s[i] - '0');
            ++frac_digits;
        }
        if (!any_whole && frac_digits == 0) return std::nullopt;
    } else if (!any_whole) {
        return std::nullopt;
    }
    // Scales the fraction to six places: in "12.5" the 5 is multiplied up to 500,000, giving
    // 12,500,000 in all.
    for (int k = frac_digits; k < Decimal::kScale; ++k) frac *= 10;
    // Cannot overflow: twelve whole digits and six decimals stay below 10^18, and a signed 64-bit
    // value holds over 9 * 10^18.
    auto micros =
        static_cast<std::int64_t>(whole * static_cast<std::uint64_t>(Decimal::kUnit) + frac);
    return Decimal::from_micros(negative ? -micros : micros);
}

}  // namespace brevant::engine::statements

namespace brevant::engine::statements {

std::optional<Decimal> parse_amount_any_separator(std::string_view text) {
    auto dot = text.rfind('.');
    auto comma = text.rfind(',');
    char sep = '.';
    if (dot != std::string_view::npos && comma != std::string_view::npos) {
        sep = comma > dot ? ',' : '.';
    } else if (comma != std::string_view::npos) {
        // The digits after the last comma decide: "12,5" makes it decimal, "1,234" makes it
        // grouping and reads 1234; a second comma also means grouping.
        std::size_t digits = 0;
        for (std::size_t k = comma + 1; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k)
            ++digits;
        bool single = text.find(',') == comma;
        sep = single && digits != 3 ? ',' : '.';
    }
    return parse_amount(text, {.decimal_separator = sep, .allow_grouping = true});
}

}  // namespace brevant::engine::statements
