/*
 * Keeps deals, closed positions, open entries and account states in the vault's SQL tables and
 * reads them back for the endpoints. Amounts in the trade tables are whole micros, while
 * account_state holds balances as decimal text that is parsed on reading. The deal and closed
 * position lists are written row by row straight into JSON text; the other results are collected
 * as rows first and then mapped. An import or an edit runs in one transaction, and a failing write
 * returns before the commit. Column numbers in the readers follow the SELECT texts, so the two
 * change together.
 */
#include "trading/trading_store.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>

#include "trading/json_rows.hpp"

namespace brevant::engine::trading {

namespace json = boost::json;
using trading_history::Decimal;
using vault::SqlValue;

namespace {

using Row = std::vector<SqlValue>;

// Collects the whole result in memory before returning. columns must equal the number of columns
// the SELECT yields, because the callers index the rows by position. A failure part-way discards
// the rows read so far.
Result<std::vector<Row>> query(Database& db, int columns, std::string_view sql,
                               const std::vector<SqlValue>& params = {}) {
    auto stmt = db.reuse(sql);
    if (!stmt) return std::unexpected(storage_failure(stmt.error()));
    if (auto b = (*stmt)->bind(params); !b) return std::unexpected(storage_failure(b.error()));
    std::vector<Row> rows;
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) return std::unexpected(storage_failure(more.error()));
        if (!*more) break;
        Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) row.push_back((*stmt)->column(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<void> run(Database& db, std::string_view sql, const std::vector<SqlValue>& params) {
    if (auto r = db.run(sql, params); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

// Anything that is not an integer, NULL included, reads as 0; opt_int is the one to use where NULL
// must stay apart from zero.
std::int64_t as_int(const SqlValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    return 0;
}
std::string as_text(const SqlValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    return {};
}
SqlValue micros(const Decimal& d) {
    return d.micros();
}
// An absent amount is stored as NULL and not as 0, so that no stop loss and a stop loss of zero
// stay different.
SqlValue micros(const std::optional<Decimal>& d) {
    if (!d) return nullptr;
    return d->micros();
}
// Keeps that difference on the way out: NULL turns into JSON null, a stored zero into the text
// 0.00.
json::value amount(const SqlValue& v) {
    if (std::holds_alternative<std::nullptr_t>(v)) return nullptr;
    return json::value(Decimal::from_micros(as_int(v)).to_string(2));
}

// Must come straight after the statement it asks about, since changes() reports the last INSERT,
// UPDATE or DELETE on this connection. An INSERT OR IGNORE that skipped its row gives 0, hence
// false; after an UPDATE it tells whether a row matched.
Result<bool> inserted(Database& db) {
    auto n = db.scalar("SELECT changes()");
    if (!n) return std::unexpected(storage_failure(n.error()));
    return *n && as_int(**n) > 0;
}

// The word stop anywhere decides, so sell stop and buy stop limit give 4 and buy limit gives 3.
// Open positions are stored with role 0.
int order_role(std::string_view type) {
    return type.find("stop") != std::string_view::npos ? 4 : 3;
}
// The comparison is exact and in lower case; an order in any other state is not stored as open.
bool is_pending(std::string_view state) {
    return state == "placed" || state == "started" || state == "partial" ||
           state == "request placed";
}

// The order is a contract with deals_in, which reads by number: Time is 0 and AccountId is 19. A
// column put in between shifts the numbers after it.
constexpr std::string_view kDealColumns =
    "SELECT Time, DealId, Account, Broker, Symbol, Type, Entry, Volume, Price, Profit, Commission, "
    "Swap, Fee, Reason, PositionId, OrderId, Magic, Comment, Balance, AccountId FROM trade_deal";

// Read by number in positions_closed_in. The order differs from that of the deals: Symbol is 3
// here and 4 there.
constexpr std::string_view kPositionColumns =
    "SELECT PositionId, Account, Broker, Symbol, Type, Volume, OpenTime, OpenPrice, StopLoss, "
    "TakeProfit, CloseTime, ClosePrice, Profit, Commission, Swap, Fee, CloseReason, Magic, "
    "Comment, AccountId FROM trade_position";

// Seventeen columns, the number that open_positions and update_open_position pass to query. The
// inner join leaves out an entry whose account row is missing.
constexpr std::string_view kOpenColumns =
    "SELECT o.Ticket, o.AccountId, o.Kind, o.Symbol, o.Type, o.Role, o.Volume, o.OpenTime, "
    "o.OpenPrice, o.StopLoss, o.TakeProfit, o.MarketPrice, o.Swap, o.Profit, o.Comment, "
    "a.Number, a.Description FROM trade_open o JOIN account a ON a.Id = o.AccountId";

// One shape for the full list and for the single row sent after an edit. r must be a row of
// kOpenColumns.
json::object open_json(const Row& r) {
    json::object o;
    o["Ticket"] = as_text(r[0]);
    o["AccountId"] = as_int(r[1]);
    o["Kind"] = as_text(r[2]);
    o["Symbol"] = as_text(r[3]);
    o["Type"] = as_int(r[4]);
    o["Role"] = as_int(r[5]);
    o["Lots"] = amount(r[6]);
    o["OpenTime"] = as_text(r[7]);
    o["OpenPrice"] = amount(r[8]);
    o["StopLoss"] = amount(r[9]);
    o["TakeProfit"] = amount(r[10]);
    // The property panel names them so.
    o["Realsl"] = o["StopLoss"];
    o["Realtp"] = o["TakeProfit"];
    o["MarketPrice"] = amount(r[11]);
    o["Swap"] = amount(r[12]);
    o["Profit"] = amount(r[13]);
    o["Comment"] = as_text(r[14]);
    o["Account"] = as_int(r[15]);
    o["AccountName"] = as_text(r[16]);
    return o;
}

// `where` ends in the range's column; an open end leaves that side unbounded.
std::string ranged(std::string_view select, std::string_view column, const TimeRange& range,
                   std::vector<SqlValue>& params) {
    // Each given end is appended to params and numbered by the new size, so with only an end the
    // text reads WHERE 1 = 1 AND Time < ?1 ORDER BY Time. The constant condition lets both parts
    // begin with AND. The column name goes into the SQL as it stands and must be a fixed name,
    // never request text.
    std::string sql(select);
    sql += " WHERE 1 = 1";
    if (range.from) {
        params.emplace_back(*range.from);
        sql += " AND " + std::string(column) + " >= ?" + std::to_string(params.size());
    }
    // Strictly less, so a row at midnight belongs to the day it starts and not also to the day
    // before.
    if (range.to) {
        params.emplace_back(*range.to);
        sql += " AND " + std::string(column) + " < ?" + std::to_string(params.size());
    }
    sql += " ORDER BY " + std::string(column);
    return sql;
}

// Three outcomes: a missing or null member succeeds with no value, a number or numeric text
// succeeds with one, and anything else, such as true, is a 400 that names the field.
Result<std::optional<Decimal>> decimal_member(const json::object& o, std::string_view name) {
    const auto* v = o.if_contains(name);
    if (!v || v->is_null()) return std::optional<Decimal>{};
    std::optional<Decimal> d;
    if (v->is_string()) d = trading_history::report_number(v->as_string());
    if (v->is_int64()) d = Decimal::from_micros(v->as_int64() * Decimal::kUnit);
    // Shortest round-trip text; the JSON writer would write exponents.
    if (v->is_double()) d = trading_history::report_number(fmt::format("{}", v->as_double()));
    if (!d)
        return std::unexpected(Failure{400,
                                       std::string(name) + " must be a number.",
                                       "trading.bad_number",
                                       {{"field", name}}});
    return d;
}

}  // namespace

Failure storage_failure(const std::string& error) {
    return Failure{500, "The vault could not be read or written: " + error, "", {}};
}

// The broker comes from a terminal linked in either direction, by the account's TerminalId or by
// the terminal's AccountId, and is empty when there is none. Retired accounts are found as well.
Result<TradingAccount> find_account(Database& db, std::int64_t id) {
    auto rows = query(db, 5,
                      "SELECT a.Id, a.Description, a.Number, COALESCE((SELECT t.Broker FROM "
                      "terminal t WHERE t.Id = a.TerminalId OR t.AccountId = a.Id LIMIT 1), ''), "
                      "a.Retired FROM account a WHERE a.Id = ?1",
                      {id});
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty())
        return std::unexpected(
            Failure{404, "The trading account does not exist.", "trading.account_unknown", {}});
    const auto& r = rows->front();
    return TradingAccount{as_int(r[0]), as_text(r[1]), as_int(r[2]), as_text(r[3]),
                          as_int(r[4]) != 0};
}

// Only accounts with at least one deal, open entry or closed position, retired ones included. The
// broker is selected as an empty text, which keeps Retired at index 4 as in find_account.
Result<std::vector<TradingAccount>> trading_accounts(Database& db) {
    auto rows = query(db, 5,
                      "SELECT a.Id, a.Description, a.Number, '', a.Retired FROM account a WHERE "
                      "a.Id IN (SELECT AccountId FROM trade_deal UNION SELECT AccountId FROM "
                      "trade_open UNION SELECT AccountId FROM trade_position) ORDER BY "
                      "a.Description");
    if (!rows) return std::unexpected(rows.error());
    std::vector<TradingAccount> out;
    for (const auto& r : *rows)
        out.push_back(
            {as_int(r[0]), as_text(r[1]), as_int(r[2]), as_text(r[3]), as_int(r[4]) != 0});
    return out;
}

// Deals and positions are added to what is there; open entries are replaced, but only by a batch
// that carries a balance. Everything is one transaction, so a failure at one row returns before
// the commit, and the counts are handed back only once it succeeded.
Result<ImportCounts> store_import(Database& db, const TradingAccount& account,
                                  const ImportBatch& batch) {
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    ImportCounts counts;
    // A row's own account or broker text wins; the text given for the whole batch fills the gap.
    auto text_or = [](const std::string& v, const std::string& fallback) {
        return v.empty() ? fallback : v;
    };
    for (const auto& d : batch.deals) {
        // OR IGNORE skips a row that would break a uniqueness rule of the table, and the skipped
        // row is counted as a duplicate further down. The values must follow the order of the
        // column list.
        auto r = run(db,
                     "INSERT OR IGNORE INTO trade_deal (AccountId, DealId, Account, Broker, Time, "
                     "Symbol, Type, Entry, Volume, Price, OrderId, PositionId, Commission, Fee, "
                     "Swap, Profit, Balance, Reason, Magic, Comment) VALUES (?1, ?2, ?3, ?4, ?5, "
                     "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)",
                     {account.id,
                      d.deal_id,
                      text_or(d.account, batch.account_text),
                      text_or(d.broker, batch.broker_text),
                      d.time,
                      d.symbol,
                      static_cast<std::int64_t>(d.type),
                      d.entry ? SqlValue(static_cast<std::int64_t>(*d.entry)) : SqlValue(nullptr),
                      micros(d.volume),
                      micros(d.price),
                      d.order_id,
                      d.position_id,
                      micros(d.commission),
                      micros(d.fee),
                      micros(d.swap),
                      micros(d.profit),
                      micros(d.balance),
                      d.reason,
                      d.magic,
                      d.comment});
        if (!r) return std::unexpected(r.error());
        auto added = inserted(db);
        if (!added) return std::unexpected(added.error());
        // The conditional picks one of the two counters itself, not a copy, and that one is
        // incremented.
        ++(*added ? counts.deals_added : counts.deals_duplicate);
    }
    for (const auto& p : batch.positions) {
        auto r =
            run(db,
                "INSERT OR IGNORE INTO trade_position (AccountId, PositionId, Account, Broker, "
                "Symbol, Type, Volume, OpenTime, OpenPrice, StopLoss, TakeProfit, CloseTime, "
                "ClosePrice, Commission, Swap, Fee, Profit, CloseReason, Magic, Comment) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                "?16, ?17, ?18, ?19, ?20)",
                {account.id,
                 p.position_id,
                 text_or(p.account, batch.account_text),
                 text_or(p.broker, batch.broker_text),
                 p.symbol,
                 static_cast<std::int64_t>(p.type),
                 micros(p.volume),
                 p.open_time,
                 micros(p.open_price),
                 micros(p.stop_loss),
                 micros(p.take_profit),
                 p.close_time,
                 micros(p.close_price),
                 micros(p.commission),
                 micros(p.swap),
                 micros(p.fee),
                 micros(p.profit),
                 p.close_reason,
                 p.magic,
                 p.comment});
        if (!r) return std::unexpected(r.error());
        auto added = inserted(db);
        if (!added) return std::unexpected(added.error());
        ++(*added ? counts.positions_added : counts.positions_duplicate);
    }
    // A history report is a snapshot of what is open at its time: it replaces the older one.
    const bool snapshot = batch.balance.has_value();
    // Without a balance the open entries and the account states stay untouched.
    if (snapshot) {
        // Clearing first is what makes positions closed since the last report disappear; a
        // snapshot with nothing open leaves the account without open entries.
        if (auto r = run(db, "DELETE FROM trade_open WHERE AccountId = ?1", {account.id}); !r)
            return std::unexpected(r.error());
        for (const auto& o : batch.open_positions) {
            auto r = run(db,
                         "INSERT OR REPLACE INTO trade_open (AccountId, Ticket, Kind, Symbol, "
                         "Type, Role, Volume, OpenTime, OpenPrice, StopLoss, TakeProfit, "
                         "MarketPrice, Swap, Profit, Comment) VALUES (?1, ?2, 'Position', ?3, ?4, "
                         "0, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                         {account.id, o.position_id, o.symbol, static_cast<std::int64_t>(o.type),
                          micros(o.volume), o.open_time, micros(o.open_price), micros(o.stop_loss),
                          micros(o.take_profit), micros(o.market_price), micros(o.swap),
                          micros(o.profit), o.comment});
            if (!r) return std::unexpected(r.error());
            ++counts.open_positions;
        }
        // Pending orders share the table with the open positions, told apart by Kind, and are
        // counted in open_positions too.
        for (const auto& o : batch.orders) {
            if (!is_pending(o.state)) continue;
            // sell limit gives 1 and buy stop gives 0; the stop or limit part survives only in the
            // role.
            const std::int64_t side = o.type.starts_with("sell") ? 1 : 0;
            // MarketPrice, Swap and Profit are not named here and take the table's defaults. An
            // order without a price is stored with 0 as its open price.
            auto r = run(db,
                         "INSERT OR REPLACE INTO trade_open (AccountId, Ticket, Kind, Symbol, "
                         "Type, Role, Volume, OpenTime, OpenPrice, StopLoss, TakeProfit, "
                         "Comment) VALUES (?1, ?2, 'PendingOrder', ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                         "?10, ?11)",
                         {account.id, o.order_id, o.symbol, side,
                          static_cast<std::int64_t>(order_role(o.type)), micros(o.volume),
                          o.open_time, micros(o.price.value_or(Decimal{})), micros(o.stop_loss),
                          micros(o.take_profit), o.comment});
            if (!r) return std::unexpected(r.error());
            ++counts.open_positions;
        }
        // Balances go in as text with two decimals, unlike the micros elsewhere, and latest_states
        // parses them again. The state is added beside the older ones and does not replace them,
        // because state_changes compares the newest with one from before today.
        auto r = run(db,
                     "INSERT INTO account_state (AccountId, Date, Balance, Equity) VALUES (?1, "
                     "?2, ?3, ?4)",
                     {account.id, batch.state_time + "Z", batch.balance->to_string(2),
                      batch.equity.value_or(*batch.balance).to_string(2)});
        if (!r) return std::unexpected(r.error());
        counts.state_added = true;
    }
    if (auto c = tx->commit(); !c) return std::unexpected(storage_failure(c.error()));
    return counts;
}

namespace {

std::optional<std::int64_t> opt_int(const SqlValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    return std::nullopt;
}

// Steps `sql` and writes each row with `write`, straight into the answer text.
template <class Write>
Result<std::string> rows_text(Database& db, const std::string& sql,
                              const std::vector<SqlValue>& params, Write write) {
    // No rows are collected on the way; each goes straight into the text. write must take its
    // values from the statement at once, as the next step moves it to another row. On a failed
    // step the text so far is thrown away and only the error returns.
    auto stmt = db.reuse(sql);
    if (!stmt) return std::unexpected(storage_failure(stmt.error()));
    if (auto b = (*stmt)->bind(params); !b) return std::unexpected(storage_failure(b.error()));
    JsonRows out;
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) return std::unexpected(storage_failure(more.error()));
        if (!*more) break;
        out.begin_row();
        write(out, **stmt);
        out.end_row();
    }
    return std::move(out).finish();
}

}  // namespace

// The range applies to the deal's own Time, and the rows come oldest first. The numbers are
// positions in kDealColumns. Entry, Price and Balance go through opt_int, which keeps NULL apart
// from zero.
Result<std::string> deals_in(Database& db, const TimeRange& range) {
    std::vector<SqlValue> params;
    const auto sql = ranged(kDealColumns, "Time", range, params);
    return rows_text(db, sql, params, [](JsonRows& o, const vault::Statement& r) {
        o.text("Time", r.column_text(0));
        o.text("DealId", r.column_text(1));
        o.text("Account", r.column_text(2));
        o.text("Broker", r.column_text(3));
        o.text("Symbol", r.column_text(4));
        o.integer("Type", r.column_int(5));
        if (auto e = opt_int(r.column(6)))
            o.integer("Entry", *e);
        else
            o.null("Entry");
        o.amount("Lots", r.column_int(7));
        o.amount("Price", opt_int(r.column(8)));
        o.amount("Profit", r.column_int(9));
        o.amount("Commission", r.column_int(10));
        o.amount("Swap", r.column_int(11));
        o.amount("Fee", r.column_int(12));
        o.text("Reason", r.column_text(13));
        o.text("PositionId", r.column_text(14));
        o.text("OrderId", r.column_text(15));
        o.text("Magic", r.column_text(16));
        o.text("Comment", r.column_text(17));
        o.amount("Balance", opt_int(r.column(18)));
        o.integer("AccountId", r.column_int(19));
    });
}

// Filters and sorts by CloseTime, so a position opened before the period but closed inside it is
// listed.
Result<std::string> positions_closed_in(Database& db, const TimeRange& range) {
    std::vector<SqlValue> params;
    const auto sql = ranged(kPositionColumns, "CloseTime", range, params);
    return rows_text(db, sql, params, [](JsonRows& o, const vault::Statement& r) {
        o.text("PositionId", r.column_text(0));
        o.text("Account", r.column_text(1));
        o.text("Broker", r.column_text(2));
        o.text("Symbol", r.column_text(3));
        o.integer("Type", r.column_int(4));
        o.amount("Lots", r.column_int(5));
        o.text("OpenTime", r.column_text(6));
        o.amount("OpenPrice", r.column_int(7));
        o.amount("StopLoss", opt_int(r.column(8)));
        o.amount("TakeProfit", opt_int(r.column(9)));
        o.text("CloseTime", r.column_text(10));
        o.amount("ClosePrice", r.column_int(11));
        o.amount("Profit", r.column_int(12));
        o.amount("Commission", r.column_int(13));
        o.amount("Swap", r.column_int(14));
        o.amount("Fee", r.column_int(15));
        o.text("CloseReason", r.column_text(16));
        o.text("Magic", r.column_text(17));
        o.text("Comment", r.column_text(18));
        o.integer("AccountId", r.column_int(19));
    });
}

// Covers open positions and pending orders of all accounts; the ticket settles equal opening
// times.
Result<json::array> open_positions(Database& db) {
    auto rows = query(db, 17, std::string(kOpenColumns) + " ORDER BY o.OpenTime, o.Ticket");
    if (!rows) return std::unexpected(rows.error());
    json::array out;
    for (const auto& r : *rows) out.push_back(open_json(r));
    return out;
}

// Writes one edit and returns the entry as it is now stored, an empty optional when no entry has
// the ticket, or a Failure when the input or the database refuses. The ticket and the levels are
// checked before the transaction starts.
Result<std::optional<json::object>> update_open_position(Database& db, const json::object& edit) {
    const auto* ticket = edit.if_contains("Ticket");
    if (!ticket || !(ticket->is_string() || ticket->is_int64()))
        return std::unexpected(
            Failure{400, "The position has no ticket.", "trading.no_ticket", {}});
    // A numeric ticket such as 12345 is bound as the text 12345, the same as if it had arrived as
    // a string.
    const std::string t =
        ticket->is_string() ? std::string(ticket->as_string()) : std::to_string(ticket->as_int64());
    // The property panel edits the levels as Realsl and Realtp.
    auto sl = decimal_member(edit, edit.contains("Realsl") ? "Realsl" : "StopLoss");
    if (!sl) return std::unexpected(sl.error());
    auto tp = decimal_member(edit, edit.contains("Realtp") ? "Realtp" : "TakeProfit");
    if (!tp) return std::unexpected(tp.error());
    // A missing comment is written as empty text and missing levels as NULL, so an edit must carry
    // the values it wants to keep. Role differs: without it COALESCE keeps the stored one.
    std::string comment;
    if (const auto* c = edit.if_contains("Comment"); c && c->is_string()) comment = c->as_string();
    std::optional<std::int64_t> role;
    if (const auto* r = edit.if_contains("Role"); r && r->is_int64()) role = r->as_int64();
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    auto r =
        run(db,
            "UPDATE trade_open SET StopLoss = ?2, TakeProfit = ?3, Comment = ?4, Role = "
            "COALESCE(?5, Role) WHERE Ticket = ?1",
            {t, micros(*sl), micros(*tp), comment, role ? SqlValue(*role) : SqlValue(nullptr)});
    if (!r) return std::unexpected(r.error());
    auto changed = inserted(db);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) return std::optional<json::object>{};
    if (auto c = tx->commit(); !c) return std::unexpected(storage_failure(c.error()));
    // Read back so that the answer has the account's number and name from the join, along with the
    // stored values.
    auto rows = query(db, 17, std::string(kOpenColumns) + " WHERE o.Ticket = ?1 LIMIT 1", {t});
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<json::object>{};
    return std::optional<json::object>(open_json(rows->front()));
}

// The net result is the sum of four columns, so costs lower it only when stored as negative
// amounts: profit 50.00, commission -3.00, swap -1.00 and fee 0.00 give 46.00. Deals of types
// other than 0 and 1 are left out, and accounts without a matching deal do not appear.
Result<std::vector<AccountGain>> trade_gains_since(Database& db, const std::string& from) {
    auto rows = query(db, 2,
                      "SELECT AccountId, SUM(Profit + Commission + Swap + Fee) FROM trade_deal "
                      "WHERE Time >= ?1 AND Type IN (0, 1) GROUP BY AccountId",
                      {from});
    if (!rows) return std::unexpected(rows.error());
    std::vector<AccountGain> out;
    for (const auto& r : *rows) out.push_back({as_int(r[0]), Decimal::from_micros(as_int(r[1]))});
    return out;
}

Result<std::vector<AccountState>> latest_states(Database& db) {
    // The inner SELECT picks one state per account: the newest Date and, among equal dates, the
    // highest Id.
    auto rows = query(db, 3,
                      "SELECT s.AccountId, s.Balance, s.Equity FROM account_state s WHERE s.Id = "
                      "(SELECT s2.Id FROM account_state s2 WHERE s2.AccountId = s.AccountId ORDER "
                      "BY s2.Date DESC, s2.Id DESC LIMIT 1)");
    if (!rows) return std::unexpected(rows.error());
    std::vector<AccountState> out;
    for (const auto& r : *rows) {
        auto b = trading_history::report_number(as_text(r[1]));
        auto e = trading_history::report_number(as_text(r[2]));
        // Unreadable equity falls back to the balance, and an unreadable balance to zero.
        out.push_back({as_int(r[0]), b.value_or(Decimal{}), e.value_or(b.value_or(Decimal{}))});
    }
    return out;
}

// Sums closed positions from the given time on, net of costs as in trade_gains_since. With
// selected_only a symbol must match, ignoring case, the name of a symbol that is not retired.
// ORDER BY 2 means the summed profit and the name settles ties; symbol_statistics relies on this
// order when it cuts the list.
Result<std::vector<SymbolProfit>> profit_by_symbol(Database& db, const std::string& from,
                                                   bool selected_only) {
    const std::string sql =
        std::string(
            "SELECT p.Symbol, SUM(p.Profit + p.Commission + p.Swap + p.Fee), count(*) "
            "FROM trade_position p WHERE p.CloseTime >= ?1") +
        (selected_only ? " AND upper(p.Symbol) IN (SELECT upper(s.Name) FROM symbol s WHERE "
                         "s.Retired = 0)"
                       : "") +
        " GROUP BY p.Symbol ORDER BY 2 DESC, p.Symbol";
    auto rows = query(db, 3, sql, {from});
    if (!rows) return std::unexpected(rows.error());
    std::vector<SymbolProfit> out;
    for (const auto& r : *rows)
        out.push_back({as_text(r[0]), Decimal::from_micros(as_int(r[1])), as_int(r[2])});
    return out;
}

}  // namespace brevant::engine::trading
