#pragma once
// The options a market scan runs with, their defaults and bounds, read from a request body.
#include <boost/json/object.hpp>
#include <expected>
#include <string>

namespace brevant::engine::market_scan {

inline constexpr int kUniverseSizeMin = 5;
inline constexpr int kUniverseSizeMax = 60;
inline constexpr int kAiMaxCoinsMax = 20;

struct ScanOptions {
    int universe_size = 30;
    int trending_slots = 5;
    int ai_max_coins = 10;
    int ai_min_score = 50;
    int telegram_min_score = 60;
};

struct OptionRefusal {
    std::string sentence;
    std::string code;
    boost::json::object params;
};

boost::json::object to_json(const ScanOptions& o);
// Members left out keep their defaults; names match in any case; unknown members are ignored.
std::expected<ScanOptions, OptionRefusal> options_from_json(const boost::json::object& body);

}  // namespace brevant::engine::market_scan
