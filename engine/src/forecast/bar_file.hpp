#pragma once
// Reads bar history files that users already have: delimited text with a header naming the
// columns (time or date and time, open, high, low, close, optional volume), including the trading
// terminal's own export with "<DATE>", "<TIME>", "<TICKVOL>" columns. UTF-8 (with or without a
// byte-order mark) and UTF-16LE with its mark are read; times are UTC.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/bars.hpp"

namespace brevant::engine::forecast {

struct LineProblem {
    std::size_t line;  // 1-based
    std::string message;
};

struct BarFile {
    std::vector<StoredBar> bars;  // sorted by time; a later line for the same time wins
    std::vector<LineProblem> problems;
    std::string error;  // set when the file as a whole cannot be read
};

inline constexpr std::size_t kMaxProblemsListed = 50;

BarFile read_bar_file(std::string_view bytes);

}  // namespace brevant::engine::forecast
