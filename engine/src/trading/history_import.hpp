#pragma once
// Reads one account history file brought by the user into what the store keeps: the terminal's
// HTML account history report, or the deals history's own CSV export (positions or deals).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "trading/trading_store.hpp"

namespace brevant::engine::trading {

struct ReadHistory {
    ImportBatch batch;
    std::string login;  // the account the report names, when it names one
    std::vector<trading_history::LineProblem> problems;
    std::size_t rows_skipped = 0;
};

// A refusal is the sentence to show with its code and values; nothing of such a file is stored.
std::expected<ReadHistory, trading_history::Refusal> read_history_file(std::string_view name,
                                                                       std::string_view bytes);

// The report's account must be the record's account when the record has a number.
std::expected<void, std::string> check_account(const ReadHistory& read,
                                               const TradingAccount& account);

}  // namespace brevant::engine::trading
