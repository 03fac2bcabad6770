/*
 * Keeps event types and events in the event_type and event tables, with all values bound as
 * parameters. Queries for records run through rows, which builds one record per result row, and
 * the lookups by id narrow that to an optional with first. Inserts go through inserted to learn
 * the new id. Errors travel up as text, and no transaction is started here, so a caller that needs
 * several calls to succeed together must provide one.
 */
#include <sqlite3.h>

#include "events/event_records.hpp"

namespace brevant::engine::events {

using vault::Database;
using vault::SqlValue;

namespace {

// The order is a contract with type_row, which reads by position; change both together.
constexpr std::string_view kTypeColumns = "Id, Name, Color, Description, Retired";
// event_row reads these by position, so a new column belongs at the end of both.
constexpr std::string_view kEventColumns = "Id, Name, Happentime, Typ, Importance, Raised, Params";

EventType type_row(const vault::Statement& st) {
    return EventType{st.column_int(0), st.column_text(1), st.column_text(2), st.column_text(3),
                     st.column_int(4) != 0};
}

Event event_row(const vault::Statement& st) {
    return Event{st.column_int(0), st.column_text(1),     st.column_text(2), st.column_int(3),
                 st.column_int(4), st.column_int(5) != 0, st.column_text(6)};
}

// Prepares, binds and steps one statement, calling read while the statement stands on a row. An
// error at any step, even after some rows, drops what was collected and returns only the error.
template <class Row, class Read>
std::expected<std::vector<Row>, std::string> rows(Database& db, const std::string& sql,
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

// Keeps three outcomes apart: a failed query is an error, no row is an empty optional, and
// otherwise the first row is moved out.
template <class Row>
std::expected<std::optional<Row>, std::string> first(
    std::expected<std::vector<Row>, std::string> r) {
    if (!r) return std::unexpected(r.error());
    if (r->empty()) return std::optional<Row>{};
    return std::optional<Row>{std::move(r->front())};
}

std::expected<std::int64_t, std::string> inserted(Database& db, std::string_view sql,
                                                  const std::vector<SqlValue>& params) {
    if (auto r = db.run(sql, params); !r) return std::unexpected(r.error());
    // SQLite keeps this id per connection, so it has to be read before another insert runs on the
    // same handle.
    return sqlite3_last_insert_rowid(db.handle());
}

// Flags are stored as the integers 0 and 1, which the row readers turn back with != 0.
SqlValue flag(bool b) {
    return SqlValue(static_cast<std::int64_t>(b));
}

}  // namespace

// With show_retired bound as 1 the condition holds for every row; with 0 only rows with Retired =
// 0 remain. Ordering by Id after Name keeps types of equal name in a steady order.
std::expected<std::vector<EventType>, std::string> list_types(Database& db, bool show_retired) {
    return rows<EventType>(db,
                           "SELECT " + std::string(kTypeColumns) +
                               " FROM event_type WHERE ?1 OR Retired = 0 ORDER BY Name, Id",
                           {flag(show_retired)}, type_row);
}

std::expected<std::optional<EventType>, std::string> find_type(Database& db, std::int64_t id) {
    return first(
        rows<EventType>(db, "SELECT " + std::string(kTypeColumns) + " FROM event_type WHERE Id = ?",
                        {id}, type_row));
}

// t.id is not used; the database assigns the id that is returned.
std::expected<std::int64_t, std::string> insert_type(Database& db, const EventType& t) {
    return inserted(
        db, "INSERT INTO event_type (Name, Color, Description, Retired) VALUES (?, ?, ?, ?)",
        {t.name, t.color, t.description, flag(t.retired)});
}

// Overwrites all the columns, so pass a complete record. An id that matches no row is no error in
// SQLite and the result carries no row count; use find_type to learn whether it exists.
Stored update_type(Database& db, const EventType& t) {
    return db.run(
        "UPDATE event_type SET Name = ?, Color = ?, Description = ?, Retired = ? "
        "WHERE Id = ?",
        {t.name, t.color, t.description, flag(t.retired), t.id});
}

// The statement names only event_type. events_of_type tells beforehand how many events still carry
// this id.
Stored delete_type(Database& db, std::int64_t id) {
    return db.run("DELETE FROM event_type WHERE Id = ?", {id});
}

std::expected<std::int64_t, std::string> events_of_type(Database& db, std::int64_t id) {
    auto n = db.scalar("SELECT COUNT(*) FROM event WHERE Typ = ?", {id});
    if (!n) return std::unexpected(n.error());
    // COUNT yields one integer, so the null pointer, answered as 0, covers only an empty or
    // non-integer result.
    const auto* v = *n ? std::get_if<std::int64_t>(&**n) : nullptr;
    return v ? *v : 0;
}

std::expected<std::vector<Event>, std::string> list_events(Database& db, const EventQuery& q) {
    auto opt = [](const std::optional<std::string>& s) {
        // An absent bound is bound as NULL, which makes its IS NULL test true and lifts that
        // limit.
        return s ? SqlValue(*s) : SqlValue(nullptr);
    };
    // The range includes from and excludes to, so adjoining ranges never share an event. Times are
    // compared as text, so both bounds must have the stored form "YYYY-MM-DDTHH:MM:SSZ".
    return rows<Event>(db,
                       "SELECT " + std::string(kEventColumns) +
                           " FROM event WHERE (?1 = 0 OR Typ = ?1) AND (?2 IS NULL OR "
                           "Happentime >= ?2) AND (?3 IS NULL OR Happentime < ?3) "
                           "ORDER BY Happentime, Id",
                       {q.typ, opt(q.from), opt(q.to)}, event_row);
}

std::expected<std::optional<Event>, std::string> find_event(Database& db, std::int64_t id) {
    return first(rows<Event>(
        db, "SELECT " + std::string(kEventColumns) + " FROM event WHERE Id = ?", {id}, event_row));
}

std::expected<std::int64_t, std::string> insert_event(Database& db, const Event& e) {
    return inserted(db,
                    "INSERT INTO event (Name, Happentime, Typ, Importance, Raised, Params) "
                    "VALUES (?, ?, ?, ?, ?, ?)",
                    {e.name, e.happentime, e.typ, e.importance, flag(e.raised), e.params});
}

// The values follow the order of the placeholders, with the id last for the WHERE. All the fields
// are replaced, Raised included.
Stored update_event(Database& db, const Event& e) {
    return db.run(
        "UPDATE event SET Name = ?, Happentime = ?, Typ = ?, Importance = ?, "
        "Raised = ?, Params = ? WHERE Id = ?",
        {e.name, e.happentime, e.typ, e.importance, flag(e.raised), e.params, e.id});
}

Stored delete_event(Database& db, std::int64_t id) {
    return db.run("DELETE FROM event WHERE Id = ?", {id});
}

}  // namespace brevant::engine::events
