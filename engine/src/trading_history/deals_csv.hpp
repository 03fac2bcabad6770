#pragma once

#include <string_view>

#include "trading_history/history.hpp"

namespace brevant::engine::trading_history {

enum class ExportKind { Positions, Deals };

struct DealsExport {
    ExportKind kind = ExportKind::Deals;
    std::vector<ClosedPosition> positions;
    std::vector<Deal> deals;
    std::vector<LineProblem> problems;
    std::size_t rows_skipped = 0;
};

using DealsExportResult = std::expected<DealsExport, Refusal>;

// The deals history's own CSV export read back: the positions form (PositionId, Account,
// Broker, Symbol, Type, Lots, OpenTime, OpenPrice, CloseTime, ClosePrice, Duration, Profit,
// Commission, Swap, Fee, NetProfit, CloseReason, Magic, Comment) or the deals form (Time,
// DealId, Account, Broker, Symbol, Type, Entry, Lots, Price, Profit, Commission, Swap, Fee,
// Reason, PositionId, OrderId, Magic, Comment), told apart by the header row; columns may come
// in any order.
DealsExportResult parse_deals_csv(std::string_view bytes) noexcept;

}  // namespace brevant::engine::trading_history
