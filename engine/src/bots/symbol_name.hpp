#pragma once
// What a bot's or an alert line's symbol may be: the terminal's and the exchange's names, nothing
// that could be read as anything else. Pure.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>

namespace brevant::engine::bots {

inline constexpr std::size_t kMaxSymbolChars = 32;

inline bool is_symbol_name(std::string_view s) {
    return !s.empty() && s.size() <= kMaxSymbolChars &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '#';
           });
}

}  // namespace brevant::engine::bots
