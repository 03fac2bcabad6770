#pragma once
// Tells the kind of a run file from its bytes and reads it: our run document (JSON), the
// tester's HTML report, its XML spreadsheet report or its Excel workbook.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "backtest/run_document.hpp"

namespace brevant::engine::backtest {

inline constexpr std::size_t kMaxRunFileBytes = 64u * 1024 * 1024;

std::expected<RunFile, Refusal> read_run_file(std::string_view bytes);

// The refusals a folder scan shares with the reader.
Refusal run_file_too_large();
Refusal run_file_unreadable();
Refusal empty_run_file();

// Whether a folder scan looks at a file of this name.
bool is_run_file_name(std::string_view name);

}  // namespace brevant::engine::backtest
