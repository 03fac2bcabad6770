#pragma once
// Balances in the reporting currency through the rates table. Pure: the rates come in as data.
#include <optional>
#include <string>
#include <vector>

#include "wallets/decimal.hpp"

namespace brevant::engine::wallets {

inline constexpr std::string_view kReportingCurrency = "USD";
// Converted amounts keep this many decimals before they are summed.
inline constexpr int kConversionScale = 8;
// Totals are shown with this many decimals.
inline constexpr int kTotalScale = 2;

struct Rate {
    std::string c1;
    std::string c2;
    std::optional<Decimal> bid;
    std::optional<Decimal> ask;
};

// (bid + ask) ÷ 2 when both are above zero, else whichever is; nullopt when neither.
std::optional<Decimal> mid_price(const Rate& rate);

// `amount` of `currency` in the reporting currency: 1:1 for itself, a C1/USD rate multiplies, a
// USD/C2 rate divides; nullopt when no rate converts it.
std::optional<Decimal> to_reporting(const Decimal& amount, const std::string& currency,
                                    const std::vector<Rate>& rates);

// `part` as a percentage of `whole`, two decimals; 0 when the whole is not above zero.
Decimal share_percent(const Decimal& part, const Decimal& whole);

}  // namespace brevant::engine::wallets
