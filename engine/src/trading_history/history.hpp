#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statements/money.hpp"
#include "statements/statement.hpp"

namespace brevant::engine::trading_history {

using statements::Decimal;
using statements::LineProblem;
using statements::Reason;
using statements::Refusal;

// The terminal's deal types; the numbers are the terminal's own.
enum class DealType : int {
    Buy = 0,
    Sell = 1,
    Balance = 2,
    Credit = 3,
    Charge = 4,
    Correction = 5,
    Bonus = 6,
    Commission = 7,
    CommissionDaily = 8,
    CommissionMonthly = 9,
    AgentDaily = 10,
    AgentMonthly = 11,
    Interest = 12,
    BuyCanceled = 13,
    SellCanceled = 14,
    Dividend = 15,
    DividendFranked = 16,
    Tax = 17,
};

// in 0, out 1, in/out 2, out by 3.
enum class DealEntry : int { In = 0, Out = 1, InOut = 2, OutBy = 3 };

// "buy", "sell limit" ... as reports and exports write them, or the number.
std::optional<DealType> deal_type_from(std::string_view text);
std::optional<DealEntry> deal_entry_from(std::string_view text);
// A deal that is money in or out of the account rather than a trade.
bool is_balance_operation(DealType type);

struct AccountHeader {
    std::string name;
    std::string login;
    std::string currency;
    std::string server;
    std::string kind;         // "demo", "real", "contest"
    std::string margin_mode;  // "Hedge", "Netting", "Exchange"
    std::string company;
    std::string report_time;  // "yyyy-MM-ddTHH:mm[:ss]", the terminal's wall clock
};

// Times are the terminal's wall clock as "yyyy-MM-ddTHH:mm:ss" (no zone).
struct ClosedPosition {
    std::string position_id;
    std::string account;
    std::string broker;
    std::string symbol;
    int type = 0;  // 0 buy, 1 sell
    Decimal volume;
    std::string open_time;
    Decimal open_price;
    std::optional<Decimal> stop_loss, take_profit;
    std::string close_time;
    Decimal close_price;
    Decimal commission, swap, fee, profit;
    std::string close_reason;
    std::string magic;
    std::string comment;
    std::size_t line = 0;
};

struct Order {
    std::string order_id;
    std::string open_time;
    std::string symbol;
    std::string type;  // "buy", "sell limit" ... as written
    Decimal volume, volume_filled;
    std::optional<Decimal> price, stop_loss, take_profit;
    std::string done_time;
    std::string state;  // "filled", "canceled" ...
    std::string comment;
    std::size_t line = 0;
};

struct Deal {
    std::string deal_id;
    std::string account;
    std::string broker;
    std::string time;
    std::string symbol;
    DealType type = DealType::Buy;
    std::optional<DealEntry> entry;  // none for balance operations
    Decimal volume;
    std::optional<Decimal> price;
    std::string order_id;
    std::string position_id;
    Decimal commission, fee, swap, profit;
    std::optional<Decimal>
        balance;  // the account balance after the deal, where the report states it
    std::string reason;
    std::string magic;
    std::string comment;
    std::size_t line = 0;
};

struct OpenPosition {
    std::string position_id;
    std::string open_time;
    std::string symbol;
    int type = 0;
    Decimal volume;
    Decimal open_price;
    std::optional<Decimal> stop_loss, take_profit;
    Decimal market_price;
    Decimal swap, profit;
    std::string comment;
    std::size_t line = 0;
};

struct HistoryReport {
    AccountHeader account;
    std::vector<ClosedPosition> positions;
    std::vector<Order> orders;
    std::vector<Deal> deals;
    std::vector<OpenPosition> open_positions;
    std::vector<LineProblem> problems;
    std::size_t rows_skipped = 0;

    void skip(std::size_t line, Reason why);
};

// A refused file carries the sentence why with its code and values, like a skipped row's reason.
using HistoryResult = std::expected<HistoryReport, Refusal>;

// Report files are larger than statements: a year of busy trading runs to tens of megabytes.
constexpr std::size_t kMaxReportBytes = 64 * 1024 * 1024;

// The refusals the report readers share.
Refusal report_too_large();
Refusal tester_report();
Refusal empty_file();

// "2023.06.08 23:03:00", "2023-06-08 23:03", "2023-06-08T23:03:00.000" → "2023-06-08T23:03:00".
std::optional<std::string> report_time(std::string_view text);

// Figures as reports write them: blanks as thousands separators, '.' decimals.
std::optional<Decimal> report_number(std::string_view text);

}  // namespace brevant::engine::trading_history
