#pragma once
// One imported Strategy Tester run: its key (the same run imported twice updates the stored row),
// its summary figures under their wire names, and the results document the run screens read.
#include <boost/json/object.hpp>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "backtest/refusal.hpp"

namespace brevant::engine::backtest {

struct RunRecord {
    std::string run_key;
    boost::json::object summary;  // runName, symbol, netProfit, … (see kSummaryColumns)
    boost::json::object results;  // Equity, Deals, Deposit, TesterStats, output, …
};

// A stored walk-forward study brought in from a file.
struct StudyRecord {
    std::string wf_id;
    boost::json::object status;  // status, progress, message, symbol, summaryRunId, plan, summary
};

enum class ColumnKind { Text, Integer, Real };

struct SummaryColumn {
    std::string_view wire;    // member name in the run summary
    std::string_view column;  // column of backtest_run
    ColumnKind kind;
};

// Every summary figure with its column; the list's sort keys are checked against this table, so
// no text from a request ever reaches SQL.
inline constexpr SummaryColumn kSummaryColumns[] = {
    {"runName", "RunName", ColumnKind::Text},
    {"symbol", "Symbol", ColumnKind::Text},
    {"timeframe", "Timeframe", ColumnKind::Text},
    {"walkForwardId", "WalkForwardId", ColumnKind::Text},
    {"segmentKind", "SegmentKind", ColumnKind::Text},
    {"segmentIndex", "SegmentIndex", ColumnKind::Integer},
    {"from", "FromTime", ColumnKind::Text},
    {"to", "ToTime", ColumnKind::Text},
    {"mode", "Mode", ColumnKind::Text},
    {"strategy", "Strategy", ColumnKind::Text},
    {"setFile", "SetFile", ColumnKind::Text},
    {"paramCount", "ParamCount", ColumnKind::Integer},
    {"verdict", "Verdict", ColumnKind::Text},
    {"netProfit", "NetProfit", ColumnKind::Real},
    {"profitFactor", "ProfitFactor", ColumnKind::Real},
    {"recoveryFactor", "RecoveryFactor", ColumnKind::Real},
    {"maxDrawdown", "MaxDrawdown", ColumnKind::Real},
    {"maxDrawdownPct", "MaxDrawdownPct", ColumnKind::Real},
    {"sharpe", "Sharpe", ColumnKind::Real},
    {"trades", "Trades", ColumnKind::Integer},
    {"winRate", "WinRate", ColumnKind::Real},
    {"decisionTimeouts", "DecisionTimeouts", ColumnKind::Integer},
    {"decisionErrors", "DecisionErrors", ColumnKind::Integer},
    {"taskFile", "TaskFile", ColumnKind::Text},
    {"engineVersion", "EngineVersion", ColumnKind::Text},
    {"expectedPayoff", "ExpectedPayoff", ColumnKind::Real},
    {"onTester", "OnTester", ColumnKind::Real},
    {"deposit", "Deposit", ColumnKind::Real},
};

// Fills the figures a file left out that follow from its deals (trades, win rate, net profit),
// and checks what every run must have: at least one deal and a deposit above 0.
std::expected<void, Refusal> complete_and_check(RunRecord& run);

// "The run has no deals."
Refusal no_deals();

// A short stable digest of bytes, for run keys of files that carry none.
std::string content_key(std::string_view prefix, std::string_view bytes);

}  // namespace brevant::engine::backtest
