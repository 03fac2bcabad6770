#pragma once
// The Strategy Tester's own report exports: the HTML report, the XML spreadsheet report and the
// Excel workbook. All are a grid of cells: label cells ending in ":" followed by their value, then
// the deals table.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "backtest/run_record.hpp"

namespace brevant::engine::backtest {

using CellRows = std::vector<std::vector<std::string>>;

// The cell texts of every table row of an HTML page (UTF-8), whitespace collapsed.
std::expected<CellRows, Refusal> html_rows(std::string_view utf8);
// The cell texts of every row of an XML spreadsheet (SpreadsheetML 2003), honouring ss:Index.
std::expected<CellRows, Refusal> spreadsheet_rows(std::string_view utf8);

// The cell texts of every row of the first sheet of an Office Open XML workbook (.xlsx), each
// cell at the column its reference names.
std::expected<CellRows, Refusal> workbook_rows(std::string_view bytes);

// The run a tester report describes; `key_source` is hashed into the run key.
std::expected<RunRecord, Refusal> run_from_report(const CellRows& rows,
                                                  std::string_view key_source);

}  // namespace brevant::engine::backtest
