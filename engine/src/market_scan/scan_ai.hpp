#pragma once
// The AI model's reading of a finished scan: a market background and a comment on each of the
// strongest accumulation and ignition coins. The prompt and the reading of the answer; pure.
#include <boost/json/array.hpp>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brain/chat_protocol.hpp"
#include "market_scan/scan_options.hpp"

namespace brevant::engine::market_scan {

inline constexpr std::size_t kMaxBackground = 2000;
inline constexpr std::size_t kMaxComment = 500;

// Symbols of the coins the model comments on: phase A or B, at least the minimum score, highest
// score first, at most `ai_max_coins`.
std::vector<std::string> coins_for_comment(const boost::json::array& rows, const ScanOptions& o);

std::vector<brain::ChatMessage> comment_messages(const boost::json::array& rows,
                                                 const std::vector<std::string>& coins);

struct AiReading {
    std::string background;
    std::map<std::string, std::string> comments;  // by symbol
};

// The answer as the JSON object asked for (fences around it allowed); anything else is taken as
// the background alone. Comments on coins that were not asked about are dropped; texts are cut.
AiReading read_ai_answer(std::string_view content, const std::vector<std::string>& coins);

}  // namespace brevant::engine::market_scan
