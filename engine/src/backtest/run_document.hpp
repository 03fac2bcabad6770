#pragma once
// The run document our tester expert writes: one JSON object per run (layout in engine/README.md).
// A walk-forward study document ("kind": "walkforward") is read here too.
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "backtest/refusal.hpp"
#include "backtest/run_record.hpp"

namespace brevant::engine::backtest {

using RunFile = std::variant<RunRecord, StudyRecord>;

// UTF-8 text of the file; the answer is the run or why the file is refused.
std::expected<RunFile, Refusal> read_run_document(std::string_view text);

// The same with the refusal's sentence only.
std::expected<RunFile, std::string> parse_run_document(std::string_view text);

}  // namespace brevant::engine::backtest
