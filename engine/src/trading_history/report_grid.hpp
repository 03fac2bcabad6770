#pragma once

#include <string>
#include <vector>

#include "trading_history/history.hpp"

namespace brevant::engine::trading_history {

// A report as rows of cells, whatever file it came from (HTML table, spreadsheet rows).
struct GridCell {
    std::string text;  // trimmed, no-break spaces as blanks
    bool heading = false;
    bool hidden = false;
    int span = 1;
};

struct GridRow {
    std::size_t line = 0;
    std::vector<GridCell> cells;
};

// Reads the account header, then each titled section by the shape of its column row (the
// titles are in the terminal's language, the shapes are not): closed positions (13 visible
// columns), orders (11), deals (14) and open positions (12).
HistoryResult interpret_history_grid(const std::vector<GridRow>& rows);

}  // namespace brevant::engine::trading_history
