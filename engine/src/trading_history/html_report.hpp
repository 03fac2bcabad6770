#pragma once

#include <string_view>

#include "trading_history/history.hpp"

namespace brevant::engine::trading_history {

// The trading terminal's account history report in HTML (UTF-16LE with a byte-order mark as
// the terminal writes it, or UTF-8): account header, closed positions, orders, deals with the
// balance operations among them, open positions. A strategy tester report is refused.
HistoryResult parse_history_html(std::string_view bytes) noexcept;

}  // namespace brevant::engine::trading_history
