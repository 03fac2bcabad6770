/*
 * Converts amounts to the reporting currency with the rate rows the caller passes in, and holds no
 * state. to_reporting picks the row and mid_price its price; a missing, zero or negative price
 * counts as none, so the price it divides by is above zero.
 */
#include "wallets/valuation.hpp"

#include <algorithm>
#include <cctype>

namespace brevant::engine::wallets {

namespace {

bool same_code(const std::string& a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool positive(const std::optional<Decimal>& d) {
    return d && !d->is_zero() && !d->is_negative();
}

}  // namespace

std::optional<Decimal> mid_price(const Rate& rate) {
    if (positive(rate.bid) && positive(rate.ask))
        return (*rate.bid + *rate.ask).divided(Decimal::from_int(2), Decimal::kMaxScale);
    if (positive(rate.bid)) return rate.bid;
    if (positive(rate.ask)) return rate.ask;
    return std::nullopt;
}

// Rows quoted as currency/USD come first, then USD/currency; a row without a usable price is
// passed over and the search goes on. At USD/JPY 150, 15000 JPY is 15000 / 150 = 100.
std::optional<Decimal> to_reporting(const Decimal& amount, const std::string& currency,
                                    const std::vector<Rate>& rates) {
    if (same_code(currency, kReportingCurrency)) return amount;
    for (const auto& r : rates)
        if (same_code(r.c1, currency) && same_code(r.c2, kReportingCurrency))
            if (auto mid = mid_price(r)) return (amount * *mid).rounded(kConversionScale);
    for (const auto& r : rates)
        if (same_code(r.c1, kReportingCurrency) && same_code(r.c2, currency))
            if (auto mid = mid_price(r)) return amount.divided(*mid, kConversionScale);
    return std::nullopt;
}

// 1 of 3 is 100 / 3, so 33.33.
Decimal share_percent(const Decimal& part, const Decimal& whole) {
    if (whole.is_zero() || whole.is_negative()) return Decimal();
    return (part * Decimal::from_int(100)).divided(whole, 2).value_or(Decimal());
}

}  // namespace brevant::engine::wallets
