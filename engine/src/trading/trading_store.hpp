#pragma once
// The trading records of the open vault: closed positions and deals per trading account, open
// positions and pending orders, filled from imported account history. Amounts are stored as
// integer millionths so sums stay exact in SQL; answers carry them as decimal text.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "trading_history/history.hpp"
#include "vault/database.hpp"

namespace brevant::engine::trading {

using vault::Database;

// A refusal with the sentence the UI shows.
struct Failure {
    int status = 400;
    std::string detail;
    std::string code;
    boost::json::object params;
};
template <class T>
using Result = std::expected<T, Failure>;

Failure storage_failure(const std::string& error);

// The trading account records are imported into.
struct TradingAccount {
    std::int64_t id = 0;
    std::string description;
    std::int64_t number = 0;
    std::string broker;
    bool retired = false;
};
Result<TradingAccount> find_account(Database& db, std::int64_t id);
Result<std::vector<TradingAccount>> trading_accounts(Database& db);

// Everything one file brings, already read.
struct ImportBatch {
    std::string account_text;  // written on rows that name no account
    std::string broker_text;
    std::vector<trading_history::ClosedPosition> positions;
    std::vector<trading_history::Deal> deals;
    std::vector<trading_history::OpenPosition> open_positions;
    std::vector<trading_history::Order> orders;  // pending ones become open orders
    std::optional<trading_history::Decimal> balance, equity;
    std::string state_time;  // when the balance and equity were seen
};

struct ImportCounts {
    std::size_t deals_added = 0, deals_duplicate = 0;
    std::size_t positions_added = 0, positions_duplicate = 0;
    std::size_t open_positions = 0;
    bool state_added = false;
};

// Stores `batch` for `account` in one transaction; rows already present (same deal or position
// id in the account) are counted as duplicates and left as they are.
Result<ImportCounts> store_import(Database& db, const TradingAccount& account,
                                  const ImportBatch& batch);

// Local wall-clock range "yyyy-MM-ddTHH:mm:ss"; either end may be open.
struct TimeRange {
    std::optional<std::string> from, to;
};

// The rows as a JSON array text, oldest first; amounts as decimal text.
Result<std::string> deals_in(Database& db, const TimeRange& range);
Result<std::string> positions_closed_in(Database& db, const TimeRange& range);
// Open positions and pending orders of every account, as the dashboard's hub set.
Result<boost::json::array> open_positions(Database& db);
// Replaces the stored fields of one open position from an edited object (by `Ticket`); the
// stored row after the change, or nothing when no such position is open.
Result<std::optional<boost::json::object>> update_open_position(Database& db,
                                                                const boost::json::object& edit);

// Net result of trades per account from `from` on (balance operations left out).
struct AccountGain {
    std::int64_t account_id = 0;
    trading_history::Decimal gain;
};
Result<std::vector<AccountGain>> trade_gains_since(Database& db, const std::string& from);

// Latest balance and equity per account.
struct AccountState {
    std::int64_t account_id = 0;
    trading_history::Decimal balance, equity;
};
Result<std::vector<AccountState>> latest_states(Database& db);

// Net profit per symbol of positions closed from `from` on, largest first.
struct SymbolProfit {
    std::string symbol;
    trading_history::Decimal profit;
    std::int64_t trades = 0;
};
Result<std::vector<SymbolProfit>> profit_by_symbol(Database& db, const std::string& from,
                                                   bool selected_only);

}  // namespace brevant::engine::trading
