#pragma once

#include <string_view>

#include "trading_history/history.hpp"

namespace brevant::engine::trading_history {

// The account history report saved by the terminal as an XML spreadsheet (the 2003 spreadsheet
// XML: Workbook › Worksheet › Table › Row › Cell › Data, UTF-16LE or UTF-8): the same rows as
// the HTML report, read into the same grid. Merged cells give the span; the spreadsheet marks no
// heading cells, so every cell counts as one and the grid's shapes decide. A strategy tester
// report is refused.
HistoryResult parse_history_spreadsheet(std::string_view bytes) noexcept;

}  // namespace brevant::engine::trading_history
