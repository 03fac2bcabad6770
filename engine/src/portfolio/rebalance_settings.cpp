/*
 * Converts the rebalancing settings to and from JSON and checks them on the way in. One table of
 * integer settings drives both directions, while the gold weight and the minimum order are kept as
 * decimal text so that no binary rounding enters them. Reading lays the given fields over a base;
 * the check of the season thresholds against each other is a separate call on the finished
 * settings.
 */
#include "portfolio/rebalance_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "spending/money.hpp"

namespace brevant::engine::portfolio {

namespace json = boost::json;

namespace {

// Ties a JSON name to the field it fills, with both bounds included.
struct IntSetting {
    std::string_view name;
    int RebalanceSettings::*member;
    int min, max;
};

// A new row is enough for a setting to be written, read and range-checked.
constexpr IntSetting kIntSettings[] = {
    {"FgMin", &RebalanceSettings::fg_min, 0, 100},
    {"FgMax", &RebalanceSettings::fg_max, 0, 100},
    {"FgSmoothDays", &RebalanceSettings::fg_smooth_days, 1, 30},
    {"ReserveBand", &RebalanceSettings::reserve_band, 0, 50},
    {"BtcSeasonBelow", &RebalanceSettings::btc_season_below, 0, 100},
    {"AltSeasonAbove", &RebalanceSettings::alt_season_above, 0, 100},
    {"SeasonBuffer", &RebalanceSettings::season_buffer, 0, 20},
    {"LargeCapRankMax", &RebalanceSettings::large_cap_rank_max, 1, 250},
    {"RotationShare", &RebalanceSettings::rotation_share, 0, 100},
    {"RotationStableSplit", &RebalanceSettings::rotation_stable_split, 0, 100},
    {"OutperformDays", &RebalanceSettings::outperform_days, 1, 365},
    {"BestAltsCount", &RebalanceSettings::best_alts_count, 1, 20},
};

// The casts are needed because passing a negative char to std::tolower is undefined.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Scans the keys because the object's own lookup is case-sensitive. The first match decides, and a
// null counts as absent, so the base value stays.
const json::value* member(const json::object& body, std::string_view name) {
    for (const auto& [key, value] : body)
        if (same_name(key, name)) return value.is_null() ? nullptr : &value;
    return nullptr;
}

// Accepts 5 and 5.0 but not 5.5 or text. The limit on doubles is tested before the cast, which
// would be undefined for a value out of range.
std::optional<long long> whole(const json::value& v) {
    if (v.is_int64()) return v.as_int64();
    if (v.is_uint64() && v.as_uint64() < 1'000'000'000)
        return static_cast<long long>(v.as_uint64());
    if (v.is_double() && std::abs(v.as_double()) < 1e9 &&
        std::floor(v.as_double()) == v.as_double())
        return static_cast<long long>(v.as_double());
    return std::nullopt;
}

// A JSON number or decimal text as an exact decimal.
std::optional<spending::Decimal> decimal(const json::value& v) {
    if (v.is_string()) return spending::parse_decimal(v.as_string());
    if (auto n = whole(v)) return spending::Decimal{*n, 0};
    // The shortest text that reads back as the same double is parsed, so 0.35 becomes 35 with
    // scale 2 and not its long binary expansion.
    if (v.is_double()) return spending::parse_decimal(fmt::format("{}", v.as_double()));
    return std::nullopt;
}

// Powers above 10^38 overflow, so callers test the scale first.
__int128 pow10(int n) {
    __int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Digits 1500 with scale 3 shrink to 15 with scale 1 and give 1.5. Digits 5 with scale 2 are
// padded to 005 and give 0.05.
std::string decimal_text(const spending::Decimal& d) {
    // Trailing zeros of the fraction say nothing.
    auto digits = d.digits;
    int scale = d.scale;
    while (scale > 0 && digits % 10 == 0) {
        digits /= 10;
        --scale;
    }
    const bool negative = digits < 0;
    auto magnitude = negative ? -digits : digits;
    std::string text;
    // The body runs at least once, so zero yields a digit.
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude > 0);
    while (static_cast<int>(text.size()) <= scale) text.insert(text.begin(), '0');
    if (scale > 0) text.insert(text.end() - scale, '.');
    return negative ? "-" + text : text;
}

}  // namespace

// The text fields must hold a number, as std::stod throws on anything it can't read.
json::object to_json(const RebalanceSettings& s) {
    json::object out;
    for (const auto& i : kIntSettings) out[i.name] = s.*(i.member);
    out["GoldStableWeightAuto"] = s.gold_stable_weight_auto;
    out["GoldStableWeight"] = std::stod(s.gold_stable_weight);
    out["MinOrderUsd"] = std::stod(s.min_order_usd);
    return out;
}

// Works on a copy of base, so a partial body changes just what it names and an error leaves base
// as it was. The first bad field ends the reading.
std::expected<RebalanceSettings, std::string> settings_from_json(const json::object& body,
                                                                 const RebalanceSettings& base) {
    RebalanceSettings s = base;
    for (const auto& i : kIntSettings) {
        const auto* v = member(body, i.name);
        if (!v) continue;
        const auto n = whole(*v);
        if (!n || *n < i.min || *n > i.max)
            return std::unexpected(
                fmt::format("{} must be a whole number from {} to {}.", i.name, i.min, i.max));
        s.*(i.member) = static_cast<int>(*n);
    }
    if (const auto* v = member(body, "GoldStableWeightAuto")) {
        if (!v->is_bool()) return std::unexpected("GoldStableWeightAuto must be true or false.");
        s.gold_stable_weight_auto = v->as_bool();
    }
    if (const auto* v = member(body, "GoldStableWeight")) {
        // For 0.35, 35 × 20 = 700 divides by 100 and passes; 0.33 gives 660 and fails. The scale
        // test comes first to bound the power of ten.
        const auto d = decimal(*v);
        // Steps of 0.05 are the twentieths: 20 × value must be whole and within 0 to 20.
        const bool ok = d && d->scale <= 18 && (d->digits * 20) % pow10(d->scale) == 0 &&
                        d->digits >= 0 && d->digits <= pow10(d->scale);
        if (!ok) return std::unexpected("GoldStableWeight must be from 0 to 1 in steps of 0.05.");
        s.gold_stable_weight = decimal_text(*d);
    }
    if (const auto* v = member(body, "MinOrderUsd")) {
        const auto d = decimal(*v);
        // The cap compares whole dollars, since the integer division drops the fraction.
        if (!d || d->digits < 0 || d->scale > 18 || d->digits / pow10(d->scale) > 1'000'000'000)
            return std::unexpected("MinOrderUsd must be an amount of 0 or more.");
        s.min_order_usd = decimal_text(*d);
    }
    return s;
}

// Answers the message to show, or nullopt when the thresholds fit together. Equal thresholds are
// refused too.
std::optional<std::string> settings_conflict(const RebalanceSettings& s) {
    // Overlapping thresholds would make one index value both seasons at once.
    if (s.btc_season_below >= s.alt_season_above)
        return "BtcSeasonBelow must be below AltSeasonAbove.";
    return std::nullopt;
}

}  // namespace brevant::engine::portfolio
