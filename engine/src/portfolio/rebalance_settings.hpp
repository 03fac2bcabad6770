#pragma once
// The user's rebalancing settings: defaults, bounds, and reading them from a request body, where
// any value outside its bounds refuses the whole body.
#include <boost/json/object.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::portfolio {

// Decimal-valued settings are kept as their text so nothing drifts through binary fractions.
struct RebalanceSettings {
    int fg_min = 10;
    int fg_max = 50;
    int fg_smooth_days = 7;
    int reserve_band = 5;
    int btc_season_below = 25;
    int alt_season_above = 75;
    int season_buffer = 5;
    int large_cap_rank_max = 20;
    int rotation_share = 30;
    int rotation_stable_split = 50;
    int outperform_days = 30;
    int best_alts_count = 5;
    bool gold_stable_weight_auto = true;
    std::string gold_stable_weight = "0.5";  // 0 to 1 in steps of 0.05
    std::string min_order_usd = "10";
};

boost::json::object to_json(const RebalanceSettings& s);

// Members missing from `body` keep the values of `base`; names match ignoring case.
std::expected<RebalanceSettings, std::string> settings_from_json(const boost::json::object& body,
                                                                 const RebalanceSettings& base);

// Why settings each within bounds cannot stand together, or nullopt. Checked when saving only, so
// a document stored before a rule existed still loads.
std::optional<std::string> settings_conflict(const RebalanceSettings& s);

}  // namespace brevant::engine::portfolio
