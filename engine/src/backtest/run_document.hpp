#pragma once
// The run document our tester expert writes: one JSON object per run (layout in engine/README.md).
// A walk-forward study document ("kind": "walkforward") is read here too.
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "backtest/run_record.hpp"

namespace brevant::engine::backtest {

using RunFile = std::variant<RunRecord, StudyRecord>;

// UTF-8 text of the file; the answer is the run or the sentence saying what is wrong with it.
std::expected<RunFile, std::string> parse_run_document(std::string_view text);

}  // namespace brevant::engine::backtest
