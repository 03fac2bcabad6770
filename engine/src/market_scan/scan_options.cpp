/*
 * Reads scan options from a request body and writes them back as JSON, both driven by one table of
 * fields. For each field the reader finds the value, works out its bounds, and either stores it or
 * refuses the whole body. The order of the table matters, since one field's bounds depend on
 * another's value.
 */
#include "market_scan/scan_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>

namespace brevant::engine::market_scan {

namespace json = boost::json;

namespace {

struct Field {
    std::string_view name, label;
    int ScanOptions::*member;
};

// UniverseSize must stay ahead of TrendingSlots: bounds_of reads the universe size already stored
// in the options being filled.
constexpr Field kFields[] = {
    {"UniverseSize", "Coins", &ScanOptions::universe_size},
    {"TrendingSlots", "Trending slots", &ScanOptions::trending_slots},
    {"AiMaxCoins", "AI coins", &ScanOptions::ai_max_coins},
    {"AiMinScore", "AI min score", &ScanOptions::ai_min_score},
    {"TelegramMinScore", "Telegram min score", &ScanOptions::telegram_min_score},
};

bool same_name(std::string_view a, std::string_view b) {
    // Lengths are compared first because this form of std::equal would otherwise read past the end
    // of a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Takes 30 and 30.0 but not 30.5 or the string "30". The limits on unsigned and floating values
// keep their casts within range.
std::optional<long long> whole(const json::value& v) {
    if (v.is_int64()) return v.as_int64();
    if (v.is_uint64() && v.as_uint64() < 1'000'000'000)
        return static_cast<long long>(v.as_uint64());
    if (v.is_double() && std::abs(v.as_double()) < 1e9 &&
        std::floor(v.as_double()) == v.as_double())
        return static_cast<long long>(v.as_double());
    return std::nullopt;
}

// The trending slots are bounded by the universe, so they are checked after it.
std::pair<int, int> bounds_of(const Field& f, const ScanOptions& o) {
    if (f.member == &ScanOptions::universe_size) return {kUniverseSizeMin, kUniverseSizeMax};
    if (f.member == &ScanOptions::trending_slots) return {0, o.universe_size};
    if (f.member == &ScanOptions::ai_max_coins) return {0, kAiMaxCoinsMax};
    // Both minimum scores share the 0 to 100 range that judge gives its scores.
    return {0, 100};
}

}  // namespace

json::object to_json(const ScanOptions& o) {
    json::object out;
    for (const auto& f : kFields) out[f.name] = o.*(f.member);
    return out;
}

std::expected<ScanOptions, OptionRefusal> options_from_json(const json::object& body) {
    ScanOptions o;
    for (const auto& f : kFields) {
        const json::value* v = nullptr;
        for (const auto& [key, value] : body)
            if (same_name(key, f.name) && !value.is_null()) v = &value;
        const auto [min, max] = bounds_of(f, o);
        if (!v) {
            // Defaults are held to the bounds as well, as these can depend on an earlier field. At
            // the smallest universe of 5, the default of 5 trending slots just fits.
            o.*(f.member) = std::clamp(o.*(f.member), min, max);
            continue;
        }
        const auto n = whole(*v);
        // A given value out of bounds is refused, not clamped: with UniverseSize 10, TrendingSlots
        // 12 fails with a range of 0 to 10.
        if (!n || *n < min || *n > max)
            return std::unexpected(OptionRefusal{
                fmt::format("{} must be a whole number from {} to {}.", f.label, min, max),
                "market_scan.bad_option",
                {{"name", f.label}, {"min", min}, {"max", max}}});
        o.*(f.member) = static_cast<int>(*n);
    }
    return o;
}

}  // namespace brevant::engine::market_scan
