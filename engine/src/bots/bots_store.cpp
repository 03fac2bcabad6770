/*
 * Maps bots, their settings, runs, logs and recommended orders between C++ records and SQLite
 * tables. Reads that return records go through one loop, rows, which prepares, binds and steps a
 * statement and hands each row to a small converter; writes go through db.run, with changed added
 * where the caller wants a row count. Converters pick columns by position, so a SELECT list and
 * its converter have to change together. Failures come back as text, separate from an empty
 * result. A run is opened by insert_run and completed by finish_run under the id the first one
 * returned.
 */
#include "bots/bots_store.hpp"

#include <sqlite3.h>

namespace brevant::engine::bots {

using vault::Database;
using vault::SqlValue;

namespace {

// The order is fixed by bot_row, which reads these columns by index 0 to 7.
constexpr std::string_view kBotColumns =
    "Id, Symbol, Timeframe, RiskBuy, RiskSell, LotsByRisk, AdviserId, Retired";
// Edge stands at index 10 and PWin at 11; order_row relies on these positions.
constexpr std::string_view kOrderColumns =
    "Id, Symbol, Strategy, OrderType, Direction, Entry, SL, TP, Volume, RR, Edge, PWin, Reason, "
    "CreatedAt";

SqlValue flag(bool b) {
    return SqlValue(static_cast<std::int64_t>(b));
}

// AdviserId (column 6) starts as nullopt in the initializer and is filled afterwards, only if the
// column holds an integer, so a NULL stays distinct from an id of 0.
Bot bot_row(const vault::Statement& st) {
    Bot b{st.column_int(0), st.column_text(1),     st.column_text(2), st.column_int(3),
          st.column_int(4), st.column_int(5) != 0, std::nullopt,      st.column_int(7) != 0};
    if (std::holds_alternative<std::int64_t>(st.column(6))) b.adviser_id = st.column_int(6);
    return b;
}

StoredOrder order_row(const vault::Statement& st) {
    StoredOrder o;
    o.id = st.column_int(0);
    o.symbol = st.column_text(1);
    o.strategy = st.column_text(2);
    // The initializer is positional and ExtractedOrder has pwin before edge, while the SELECT list
    // has Edge before PWin. That is why column 11 is read ahead of column 10; putting them in
    // numeric order would swap the two figures without a compile error, as both are text.
    o.order =
        ExtractedOrder{st.column_text(3),  st.column_text(4), st.column_text(5), st.column_text(6),
                       st.column_text(7),  st.column_text(8), st.column_text(9), st.column_text(11),
                       st.column_text(10), st.column_text(12)};
    o.created_at = st.column_text(13);
    return o;
}

// Read turns the statement's current row into a Row and is called once after each step that
// reports one. An error in any step drops the rows gathered so far, so callers get the full result
// or a failure, not a partial list.
template <class Row, class Read>
std::expected<std::vector<Row>, Failure> rows(Database& db, const std::string& sql,
                                              const std::vector<SqlValue>& params, Read read) {
    auto st = db.prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind(params); !b) return std::unexpected(b.error());
    std::vector<Row> out;
    for (;;) {
        auto more = st->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        out.push_back(read(*st));
    }
    return out;
}

std::expected<std::size_t, Failure> changed(Database& db, std::string_view sql,
                                            const std::vector<SqlValue>& params = {}) {
    if (auto r = db.run(sql, params); !r) return std::unexpected(r.error());
    // SQLite keeps this count per connection for the latest completed INSERT, UPDATE or DELETE, so
    // it has to be read before another write runs on the same handle.
    return static_cast<std::size_t>(sqlite3_changes(db.handle()));
}

// Writes an absent adviser as NULL, the counterpart of the integer check in bot_row.
SqlValue adviser(const Bot& b) {
    return b.adviser_id ? SqlValue(*b.adviser_id) : SqlValue(nullptr);
}

}  // namespace

std::expected<std::vector<Bot>, Failure> list_bots(Database& db, bool show_retired) {
    // With the flag bound as 1 the condition holds for each row; with 0 only rows with Retired = 0
    // pass.
    return rows<Bot>(db,
                     "SELECT " + std::string(kBotColumns) +
                         " FROM bot WHERE ?1 OR Retired = 0 ORDER BY Symbol, Id",
                     {flag(show_retired)}, bot_row);
}

// Three outcomes: a failure, an empty optional when no row has the id, or the bot.
std::expected<std::optional<Bot>, Failure> find_bot(Database& db, std::int64_t id) {
    auto r = rows<Bot>(db, "SELECT " + std::string(kBotColumns) + " FROM bot WHERE Id = ?", {id},
                       bot_row);
    if (!r) return std::unexpected(r.error());
    if (r->empty()) return std::optional<Bot>{};
    return std::optional<Bot>{r->front()};
}

// The id inside b is ignored; the database assigns one and it is returned.
std::expected<std::int64_t, Failure> insert_bot(Database& db, const Bot& b) {
    if (auto r =
            db.run("INSERT INTO bot (Symbol, Timeframe, RiskBuy, RiskSell, LotsByRisk, AdviserId, "
                   "Retired) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {b.symbol, b.timeframe, b.risk_buy, b.risk_sell, flag(b.lots_by_risk),
                    adviser(b), flag(b.retired)});
        !r)
        return std::unexpected(r.error());
    // The row id belongs to the connection's latest insert, so no other insert may come between
    // the two calls.
    return sqlite3_last_insert_rowid(db.handle());
}

// Symbol and AdviserId are not in the SET list, so changes to them in b are not stored.
std::expected<void, Failure> update_bot(Database& db, const Bot& b) {
    return db.run(
        "UPDATE bot SET Timeframe = ?, RiskBuy = ?, RiskSell = ?, LotsByRisk = ?, Retired = ? "
        "WHERE Id = ?",
        {b.timeframe, b.risk_buy, b.risk_sell, flag(b.lots_by_risk), flag(b.retired), b.id});
}

std::expected<StrategySettings, Failure> load_settings(Database& db, std::int64_t bot_id) {
    auto r = rows<StrategySettings>(
        db,
        "SELECT BotId, ScheduleEnabled, \"Default\", Python, Graph, \"Global\" FROM "
        "bot_strategy_settings WHERE BotId = ?",
        {bot_id}, [](const vault::Statement& st) {
            return StrategySettings{st.column_int(0),      st.column_int(1) != 0,
                                    st.column_int(2) != 0, st.column_int(3) != 0,
                                    st.column_int(4) != 0, st.column_int(5) != 0};
        });
    if (!r) return std::unexpected(r.error());
    // The fallback carries the requested id, so a caller can flip a switch and pass the result to
    // save_settings, which then creates the row.
    if (r->empty()) return StrategySettings{.bot_id = bot_id};
    return r->front();
}

std::expected<void, Failure> save_settings(Database& db, const StrategySettings& s) {
    // One statement covers both the first save and later ones. The numbered parameters let the
    // UPDATE part reuse the values bound for the INSERT, and the conflict clause needs BotId to be
    // unique in the table.
    return db.run(
        "INSERT INTO bot_strategy_settings (BotId, ScheduleEnabled, \"Default\", Python, Graph, "
        "\"Global\") VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (BotId) DO UPDATE SET "
        "ScheduleEnabled = ?2, \"Default\" = ?3, Python = ?4, Graph = ?5, \"Global\" = ?6",
        {s.bot_id, flag(s.schedule_enabled), flag(s.default_), flag(s.python), flag(s.graph),
         flag(s.global)});
}

std::expected<std::size_t, Failure> disable_schedules(Database& db) {
    // Without the WHERE clause SQLite would also count rows that were already off, and the
    // returned number would be wrong.
    return changed(
        db, "UPDATE bot_strategy_settings SET ScheduleEnabled = 0 WHERE ScheduleEnabled <> 0");
}

std::expected<std::int64_t, Failure> insert_run(Database& db, std::int64_t bot_id,
                                                const std::string& symbol,
                                                const std::string& strategy,
                                                const std::string& started_at) {
    // Only four columns are given; the rest, Status among them, take the table's defaults until
    // finish_run fills them in.
    if (auto r =
            db.run("INSERT INTO bot_run (BotId, Symbol, Strategy, StartedAt) VALUES (?, ?, ?, ?)",
                   {bot_id, symbol, strategy, started_at});
        !r)
        return std::unexpected(r.error());
    return sqlite3_last_insert_rowid(db.handle());
}

std::expected<void, Failure> finish_run(Database& db, std::int64_t run_id,
                                        const std::string& status, const std::string& message,
                                        std::size_t orders, const std::string& finished_at) {
    return db.run(
        "UPDATE bot_run SET Status = ?, Message = ?, OrderCount = ?, FinishedAt = ? WHERE Id = ?",
        {status, message, static_cast<std::int64_t>(orders), finished_at, run_id});
}

std::expected<void, Failure> record_prompt_run(Database& db, const std::string& symbol, bool ok,
                                               const std::string& started_at,
                                               const std::string& finished_at) {
    // An active bot before a retired one, the oldest first.
    return db.run(
        "INSERT INTO bot_run (BotId, Symbol, Strategy, StartedAt, FinishedAt, Status) "
        "SELECT Id, Symbol, 'custom', ?1, ?2, ?3 FROM bot WHERE upper(Symbol) = upper(?4) "
        "ORDER BY Retired, Id LIMIT 1",
        {started_at, finished_at, std::string(ok ? "ok" : "failed"), symbol});
}

// Every row marked 'running' is closed, including one that is really in progress, so this belongs
// before new runs are started.
std::expected<void, Failure> close_abandoned_runs(Database& db, const std::string& finished_at) {
    return db.run(
        "UPDATE bot_run SET Status = 'failed', Message = 'The engine stopped during the run.', "
        "FinishedAt = ? WHERE Status = 'running'",
        {finished_at});
}

std::expected<std::vector<DayCount>, Failure> runs_since(Database& db, const std::string& since) {
    // StartedAt is compared as text, so since must use the same sortable format as the stored
    // times. Spellings that differ in case are counted as one symbol, returned in upper case, and
    // symbols without runs get no entry.
    return rows<DayCount>(
        db,
        "SELECT upper(Symbol), count(*) FROM bot_run WHERE StartedAt >= ? GROUP BY upper(Symbol)",
        {since}, [](const vault::Statement& st) {
            return DayCount{st.column_text(0), st.column_int(1)};
        });
}

std::expected<std::string, Failure> load_log(Database& db, const std::string& key) {
    auto v = db.scalar("SELECT Content FROM bot_log WHERE StreamKey = ?", {key});
    if (!v) return std::unexpected(v.error());
    // A missing row and a non-text value both read as an empty log; only a failed query is an
    // error.
    if (!*v || !std::holds_alternative<std::string>(**v)) return std::string();
    return std::get<std::string>(**v);
}

std::expected<void, Failure> save_log(Database& db, const std::string& key,
                                      const std::string& content) {
    // The stored content is replaced, not appended to, so the caller passes the whole log;
    // log_tail then trims it to the size limit.
    return db.run(
        "INSERT INTO bot_log (StreamKey, Content) VALUES (?1, ?2) ON CONFLICT (StreamKey) DO "
        "UPDATE SET Content = ?2",
        {key, log_tail(content)});
}

std::expected<std::vector<std::pair<std::string, std::string>>, Failure> all_logs(Database& db) {
    return rows<std::pair<std::string, std::string>>(
        db, "SELECT StreamKey, Content FROM bot_log ORDER BY StreamKey", {},
        [](const vault::Statement& st) {
            return std::pair{st.column_text(0), st.column_text(1)};
        });
}

std::expected<std::size_t, Failure> clear_logs(Database& db) {
    return changed(db, "DELETE FROM bot_log");
}

std::expected<std::vector<StoredOrder>, Failure> list_orders(Database& db,
                                                             const std::string& symbol) {
    // Matches the symbol without regard to case, and both uses of ?1 share one bound value.
    return rows<StoredOrder>(db,
                             "SELECT " + std::string(kOrderColumns) +
                                 " FROM bot_recommended_order WHERE ?1 = '' OR upper(Symbol) = "
                                 "upper(?1) ORDER BY Symbol, Id",
                             {symbol}, order_row);
}

// An empty list simply clears the pair's orders. The symbol is compared exactly here, unlike in
// list_orders, so it must be spelled as it was stored.
std::expected<void, Failure> replace_orders(Database& db, const std::string& symbol,
                                            const std::string& strategy,
                                            const std::vector<ExtractedOrder>& orders,
                                            const std::string& created_at) {
    if (auto r = db.run("DELETE FROM bot_recommended_order WHERE Symbol = ? AND Strategy = ?",
                        {symbol, strategy});
        !r)
        return r;
    // A failing insert returns with the deletion and the earlier inserts already done; the
    // caller's transaction has to be rolled back to get the old orders back.
    for (const auto& o : orders)
        if (auto r = db.run(
                "INSERT INTO bot_recommended_order (Symbol, Strategy, OrderType, Direction, Entry, "
                "SL, TP, Volume, RR, Edge, PWin, Reason, CreatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?)",
                {symbol, strategy, o.order_type, o.direction, o.entry, o.sl, o.tp, o.volume, o.rr,
                 o.edge, o.pwin, o.reason, created_at});
            !r)
            return r;
    return {};
}

// False means no order had this id; a database error is reported separately.
std::expected<bool, Failure> delete_order(Database& db, std::int64_t id) {
    auto n = changed(db, "DELETE FROM bot_recommended_order WHERE Id = ?", {id});
    if (!n) return std::unexpected(n.error());
    return *n > 0;
}

std::expected<std::size_t, Failure> clear_orders(Database& db) {
    return changed(db, "DELETE FROM bot_recommended_order");
}

std::string log_tail(std::string text) {
    if (text.size() <= kMaxLogChars) return text;
    // Sizes are bytes. For 500,003 bytes cut starts at 3; if bytes 3 and 4 are UTF-8 continuation
    // bytes (10xxxxxx) it moves on to 5, leaving 499,998 bytes. Moving forward keeps the result
    // within the limit.
    std::size_t cut = text.size() - kMaxLogChars;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    return text.substr(cut);
}

}  // namespace brevant::engine::bots
