#pragma once
// The rebalancing plan: from the holdings, the user's settings and the market's sentiment, the
// value each asset should have and the signed dollar amount to buy or sell. Pure and exact: values
// are money units, percentages hundredths of a percent, every rounding half-to-even.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "portfolio/rebalance_settings.hpp"
#include "spending/money.hpp"

namespace brevant::engine::portfolio {

using spending::Units;
// Hundredths of a percent: 2812 is 28.12 %.
using Hundredths = std::int64_t;

struct PlanCoin {
    std::string asset;  // the coin (metasymbol) name
    std::string c1;     // its base currency
    int meta_typ = 4;
    std::optional<Units> value;  // none without a price
    std::string price;           // dollars, decimal text; empty when none is known
    std::string target_percent;  // decimal text; empty when none is set
};

// Daily index values, newest first, with the time of the newest and where they came from.
struct IndexInput {
    std::vector<int> values;
    std::int64_t as_of = 0;
    std::string source;
};

struct PlanInput {
    std::vector<PlanCoin> coins;
    RebalanceSettings settings;
    std::optional<IndexInput> fear_greed, alt_season;
    // Per asset: its change less BTC's over the outperform days, in hundredths of a percent.
    std::map<std::string, Hundredths> outperformance;
};

// A sentence of the plan in English with its code and parameters, so the screen can translate it.
struct PlanNote {
    std::string code;
    std::string text;
    std::vector<std::pair<std::string, std::string>> params;
};

struct PlanRow {
    std::string asset, tier;
    Units current = 0, target = 0, amount = 0;
    Hundredths hold = 0, target_percent = 0;
    std::optional<Hundredths> suggested_target;
    std::optional<std::string> est_units;  // amount ÷ price, 8 decimals
    std::string recommend, advisory;
    int positions = 0, positions_known = 0;
    bool is_reserve = false;
};

struct MarketContext {
    std::optional<Hundredths> fear_greed_avg;  // hundredths of an index point
    std::int64_t fear_greed_as_of = 0;
    std::string fear_greed_source;
    std::optional<Hundredths> alt_season_avg;
    std::int64_t alt_season_as_of = 0;
    std::string alt_season_source;
    std::string season;  // "Alt", "BTC", "Neutral"; empty when unknown
    Hundredths stable_current = 0, stable_planned = 0;
    std::optional<Hundredths> stable_target;
    int reserve_band = 0;
    int gold_weight_twentieths = 10;
    bool gold_weight_auto = true;
};

struct Plan {
    Units total = 0, risk_sleeve = 0;
    PlanNote summary;
    std::vector<PlanNote> warnings;
    MarketContext context;
    std::vector<PlanRow> rows;
};

inline constexpr std::string_view kReserveAsset = "Stable reserve";

// Tiers: "Stable" (dollar stablecoins), "Gold" (metals and gold tokens), "BTC", "Alt" (every
// other crypto), "Other" (anything outside the crypto risk sleeve, never traded by the plan).
std::string tier_of(const PlanCoin& coin);

// The mean of the newest `days` values in hundredths, rounded half-to-even.
std::optional<Hundredths> smoothed(const std::vector<int>& newest_first, int days);

// The season the alt-season series ends in: the trailing mean over `days` walked from the oldest
// value, entering a season past its threshold and leaving it only `buffer` points back inside.
std::string season_of(const std::vector<int>& newest_first, const RebalanceSettings& s);

Plan build_plan(const PlanInput& input);

// Decimal text of hundredths of a percent ("28.12") and of money as whole dollars ("1,234").
std::string percent_text(Hundredths h);
std::string dollars_text(Units u);

}  // namespace brevant::engine::portfolio
