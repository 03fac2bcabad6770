/*
 * Writes imported runs and walk-forward studies to SQL tables and reads them back as JSON objects.
 * Query parameters pass through runs_query, which checks them, to runs_page, which counts the
 * matches and reads one page. A run is split over two tables: upsert_run writes its figures to
 * backtest_run first and its results document to backtest_run_data second, because the second row
 * looks up the id of the first. Column lists, bound values and row readers walk kSummaryColumns in
 * the same order and are matched by position, so they must change together. Database errors are
 * handed back to the caller.
 */
#include "backtest/run_store.hpp"

#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cmath>

namespace brevant::engine::backtest {

namespace json = boost::json;
using vault::SqlValue;

namespace {

// Wire names, each with an entry in kSummaryColumns; where_of would silently skip a name that has
// none.
constexpr std::string_view kFilterNames[] = {"symbol", "mode", "strategy", "walkForwardId"};
// A sort name must be in this list before runs_page turns it into a column. Apart from id and
// importedUtc, which runs_page handles itself, each name has an entry in kSummaryColumns.
constexpr std::string_view kSortable[] = {
    "id",        "symbol",           "from",           "mode",        "setFile",        "verdict",
    "netProfit", "profitFactor",     "recoveryFactor", "maxDrawdown", "maxDrawdownPct", "sharpe",
    "trades",    "decisionTimeouts", "importedUtc",    "runName",     "timeframe",      "to",
    "strategy",  "winRate",
};

// The match is exact and case-sensitive. Null means the name is no summary figure; otherwise
// callers put the table's own column text into the SQL, not the text they were given.
const SummaryColumn* column_of(std::string_view wire) {
    for (const auto& c : kSummaryColumns)
        if (c.wire == wire) return &c;
    return nullptr;
}

// The four fixed columns take positions 0 to 3 and the summary figures start at 4, which is the
// layout summary_row reads.
std::string column_list() {
    std::string out = "Id, RunKey, SetOverrides, ImportedUtc";
    for (const auto& c : kSummaryColumns) out += fmt::format(", {}", c.column);
    return out;
}

// The same columns in the same order as column_list, with the alias r that find_run gives
// backtest_run in its join. Both lists feed summary_row, so a column added to one must be added to
// the other at the same place.
std::string qualified_column_list() {
    std::string out = "r.Id, r.RunKey, r.SetOverrides, r.ImportedUtc";
    for (const auto& c : kSummaryColumns) out += fmt::format(", r.{}", c.column);
    return out;
}

// The column's kind decides the conversion. A missing member, a JSON null or a value of the wrong
// type is bound as NULL, so an unusable figure is stored as absent and does not stop the import.
SqlValue bind_value(const json::value* v, ColumnKind kind) {
    if (!v || v->is_null()) return nullptr;
    switch (kind) {
        case ColumnKind::Text:
            if (v->is_string()) return std::string(v->get_string());
            return nullptr;
        case ColumnKind::Integer:
            if (v->is_int64()) return v->get_int64();
            if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
            // A fractional number for an integer column is rounded with halves away from zero: 2.5
            // is stored as 3 and -2.5 as -3. Infinity and NaN end up as NULL.
            if (v->is_double() && std::isfinite(v->get_double()))
                return static_cast<std::int64_t>(std::llround(v->get_double()));
            return nullptr;
        case ColumnKind::Real:
            // REAL affinity turns the shortest exact text back into the same double.
            if (v->is_number()) return fmt::format("{}", v->to_number<double>());
            return nullptr;
    }
    return nullptr;
}

// The reverse of bind_value: SQL NULL becomes JSON null, and the kind settles which JSON type a
// stored value takes.
json::value read_value(const vault::Statement& st, int index, ColumnKind kind) {
    const auto v = st.column(index);
    if (std::holds_alternative<std::nullptr_t>(v)) return nullptr;
    if (kind == ColumnKind::Text)
        return std::holds_alternative<std::string>(v) ? json::value(std::get<std::string>(v))
                                                      : json::value(std::get<std::int64_t>(v));
    // A real figure can arrive as an integer when it has no fraction; the cast turns 100 into the
    // double 100.0, so the member stays a JSON double.
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        if (kind == ColumnKind::Integer) return *i;
        return static_cast<double>(*i);
    }
    const auto& s = std::get<std::string>(v);
    // What remains is a number held as text. from_chars reads it without regard to the locale, and
    // d keeps its 0 if no number can be read.
    double d = 0;
    std::from_chars(s.data(), s.data() + s.size(), d);
    return d;
}

// The error_code overload keeps malformed JSON from throwing. Callers can't tell stored text
// "null" from text that failed to parse; both come back as null.
json::value parse_or_null(const std::string& text) {
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    return ec ? json::value(nullptr) : v;
}

// Summary object of the row the statement is on (columns in column_list order).
json::object summary_row(const vault::Statement& st) {
    json::object o;
    o["id"] = st.column_int(0);
    o["runKey"] = st.column_text(1);
    o["setOverrides"] = parse_or_null(st.column_text(2));
    o["importedUtc"] = st.column_text(3);
    int i = 4;
    for (const auto& c : kSummaryColumns) {
        auto v = read_value(st, i++, c.kind);
        // Figures that are NULL in the table are left out of the object, so a reader must test for
        // the member and not for null.
        if (!v.is_null()) o[c.wire] = std::move(v);
    }
    return o;
}

// A condition with its values: the n-th question mark in sql belongs to the n-th entry of params.
// With no filters both are empty, and sql can be appended to a statement as it is.
struct Where {
    std::string sql;
    std::vector<SqlValue> params;
};

// `for_sorted_page`: filters on columns with a handful of values (mode, strategy) match a large
// share of the runs, so the page reads them along the sort column's index instead of sorting
// every match; the unary plus keeps the planner off their own index.
Where where_of(const std::map<std::string, std::string>& filters, bool for_sorted_page = false) {
    Where w;
    for (const auto& [name, value] : filters) {
        const auto* c = column_of(name);
        if (!c) continue;
        const bool broad = for_sorted_page && (name == "mode" || name == "strategy");
        w.sql += w.sql.empty() ? " WHERE " : " AND ";
        // Values are bound, and only column names from the table enter the text. Filters for mode
        // and symbol give " WHERE Mode = ? COLLATE NOCASE AND Symbol = ? COLLATE NOCASE", in the
        // key order of the map; for a sorted page the first becomes "+Mode".
        w.sql += fmt::format("{}{} = ? COLLATE NOCASE", broad ? "+" : "", c->column);
        w.params.emplace_back(value);
    }
    return w;
}

// Reads an optional whole number from 1 to most. A missing or empty parameter gives the fallback,
// while one that is present but wrong is an error and is not replaced by the fallback.
std::expected<int, std::string> positive_int(const std::map<std::string, std::string>& q,
                                             const char* key, int fallback, int most) {
    auto it = q.find(key);
    if (it == q.end() || it->second.empty()) return fallback;
    int v = 0;
    auto [p, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
    // The end pointer must reach the end of the text, otherwise "12a" would pass as 12. A number
    // too large for int is reported through ec, and "0" fails the lower bound.
    if (ec != std::errc() || p != it->second.data() + it->second.size() || v < 1 || v > most)
        return std::unexpected(fmt::format("{} must be a whole number from 1 to {}.", key, most));
    return v;
}

}  // namespace

// Turns raw parameters into a RunsQuery and stops at the first bad one. An empty value counts as
// not given, so the defaults of RunsQuery stay in place for sort and desc. Parameters it does not
// know are ignored.
std::expected<RunsQuery, std::string> runs_query(const std::map<std::string, std::string>& q) {
    RunsQuery out;
    auto page = positive_int(q, "page", 1, 1'000'000'000);
    if (!page) return std::unexpected(page.error());
    auto size = positive_int(q, "pageSize", 50, kMaxPageSize);
    if (!size) return std::unexpected(size.error());
    out.page = *page;
    out.page_size = *size;
    if (auto it = q.find("sort"); it != q.end() && !it->second.empty()) {
        bool known = false;
        for (auto s : kSortable) known = known || s == it->second;
        if (!known) return std::unexpected("Runs cannot be sorted by " + it->second + ".");
        out.sort = it->second;
    }
    if (auto it = q.find("desc"); it != q.end() && !it->second.empty()) {
        if (it->second == "true" || it->second == "1")
            out.desc = true;
        else if (it->second == "false" || it->second == "0")
            out.desc = false;
        else
            return std::unexpected("desc must be true or false.");
    }
    // Only the listed names are copied, so other parameters such as page never become conditions.
    for (auto name : kFilterNames)
        if (auto it = q.find(std::string(name)); it != q.end() && !it->second.empty())
            out.filters[std::string(name)] = it->second;
    return out;
}

// The results document lives in a table of its own, so the runs list never reads past it.
std::expected<void, std::string> store_results(vault::Database& db, const RunRecord& run) {
    // A new import makes an old simulation stale.
    return db.run(
        "INSERT INTO backtest_run_data (RunId, Results, MonteCarlo) "
        "VALUES ((SELECT Id FROM backtest_run WHERE RunKey = ?), ?, NULL) "
        "ON CONFLICT (RunId) DO UPDATE SET Results = excluded.Results, MonteCarlo = NULL",
        {run.run_key, json::serialize(run.results)});
}

// The run key decides between update and insert. Updating in place keeps the row's Id, so a run
// imported again is still found under the id it had before. In both branches store_results comes
// after the main row is written, since its subquery finds the run id by that key.
std::expected<Upserted, std::string> upsert_run(vault::Database& db, const RunRecord& run,
                                                std::string_view source, std::string_view now) {
    auto existing = db.scalar("SELECT Id FROM backtest_run WHERE RunKey = ?", {run.run_key});
    if (!existing) return std::unexpected(existing.error());
    std::vector<SqlValue> values;
    values.reserve(std::size(kSummaryColumns) + 8);
    // These four names must stay in step with the four values added next; the loop over
    // kSummaryColumns then adds one name and one value per turn.
    std::string names = "RunKey, SetOverrides, ImportedUtc, SourceFile";
    values.emplace_back(run.run_key);
    const auto* over = run.summary.if_contains("setOverrides");
    // Overrides that are missing or not an object are stored as an empty object, so the column
    // holds an object in each case.
    values.emplace_back(over && over->is_object() ? json::serialize(*over) : std::string("{}"));
    values.emplace_back(std::string(now));
    values.emplace_back(std::string(source));
    for (const auto& c : kSummaryColumns) {
        names += fmt::format(", {}", c.column);
        values.push_back(bind_value(run.summary.if_contains(c.wire), c.kind));
    }
    if (*existing) {
        std::string sets;
        std::size_t pos = 0;
        std::string_view all = names;
        // Rewrites the insert's name list as assignments: "RunKey, SetOverrides" becomes "RunKey =
        // ?, SetOverrides = ?". It relies on the exact separator of a comma and one space used
        // when names was built.
        while (pos < all.size()) {
            auto comma = all.find(", ", pos);
            auto name = all.substr(pos, comma == std::string_view::npos ? all.npos : comma - pos);
            sets += fmt::format("{}{} = ?", sets.empty() ? "" : ", ", name);
            pos = comma == std::string_view::npos ? all.size() : comma + 2;
        }
        // One more value for the question mark in the WHERE clause, which comes after all the
        // assignments. The insert branch must not have it, as it makes one mark per value.
        values.emplace_back(run.run_key);
        if (auto r =
                db.run(fmt::format("UPDATE backtest_run SET {} WHERE RunKey = ?", sets), values);
            !r)
            return std::unexpected(r.error());
        if (auto r = store_results(db, run); !r) return std::unexpected(r.error());
        return Upserted::Updated;
    }
    std::string marks;
    for (std::size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
    if (auto r =
            db.run(fmt::format("INSERT INTO backtest_run ({}) VALUES ({})", names, marks), values);
        !r)
        return std::unexpected(r.error());
    if (auto r = store_results(db, run); !r) return std::unexpected(r.error());
    return Upserted::Inserted;
}

// Inserts or updates by WfId. Unlike a run, a study fits in one row, with its plan and summary
// kept as JSON text.
std::expected<Upserted, std::string> upsert_study(vault::Database& db, const StudyRecord& study,
                                                  std::string_view now) {
    auto existing = db.scalar("SELECT 1 FROM backtest_walkforward WHERE WfId = ?", {study.wf_id});
    if (!existing) return std::unexpected(existing.error());
    const auto& s = study.status;
    // Gives NULL for a member that is missing or not a string.
    auto text = [&](const char* key) -> SqlValue {
        const auto* v = s.if_contains(key);
        return v && v->is_string() ? SqlValue(std::string(v->get_string())) : SqlValue(nullptr);
    };
    const auto* run = s.if_contains("summaryRunId");
    const auto* plan = s.if_contains("plan");
    const auto* summary = s.if_contains("summary");
    // The order serves both statements below: WfId comes last because the update needs it in its
    // WHERE clause, and the insert names its columns in that same order. A study without progress
    // is stored as 1, one without a message gets empty text, and one without a plan gets an empty
    // array.
    std::vector<SqlValue> values{
        text("symbol"),
        text("status"),
        fmt::format("{}", s.contains("progress") ? s.at("progress").to_number<double>() : 1.0),
        s.contains("message") ? text("message") : SqlValue(std::string()),
        run && run->is_number() ? SqlValue(static_cast<std::int64_t>(run->to_number<double>()))
                                : SqlValue(nullptr),
        plan ? json::serialize(*plan) : std::string("[]"),
        summary ? SqlValue(json::serialize(*summary)) : SqlValue(nullptr),
        std::string(now),
        study.wf_id,
    };
    const char* sql =
        *existing ? "UPDATE backtest_walkforward SET Symbol = ?, Status = ?, Progress = ?, "
                    "Message = ?, SummaryRunId = ?, Plan = ?, Summary = ?, ImportedUtc = ? "
                    "WHERE WfId = ?"
                  : "INSERT INTO backtest_walkforward (Symbol, Status, Progress, Message, "
                    "SummaryRunId, Plan, Summary, ImportedUtc, WfId) VALUES (?, ?, ?, ?, ?, ?, ?, "
                    "?, ?)";
    if (auto r = db.run(sql, values); !r) return std::unexpected(r.error());
    return *existing ? Upserted::Updated : Upserted::Inserted;
}

// Answers one page with the total of all matches, so a caller can work out the number of pages. A
// page past the end gives an empty items array with the true total.
std::expected<json::object, std::string> runs_page(vault::Database& db, const RunsQuery& query) {
    // The count has no sort order to follow, so its conditions go without the unary plus and may
    // use the filter columns' own indexes.
    const auto counted = where_of(query.filters);
    auto total = db.scalar("SELECT COUNT(*) FROM backtest_run" + counted.sql, counted.params);
    // Sorting by one of these five columns leaves the plus off, as does a filter on symbol or
    // walkForwardId below. Filtering by mode while sorting by netProfit uses "+Mode"; adding a
    // symbol filter brings back plain "Mode".
    const bool indexed_sort = query.sort != "symbol" && query.sort != "mode" &&
                              query.sort != "from" && query.sort != "setFile" &&
                              query.sort != "verdict";
    const auto where = where_of(query.filters, indexed_sort && !query.filters.contains("symbol") &&
                                                   !query.filters.contains("walkForwardId"));
    if (!total) return std::unexpected(total.error());
    // Stays "Id" for the sort name id, which column_of does not know. The importedUtc name needs
    // its own branch for the same reason.
    std::string order = "Id";
    if (query.sort == "importedUtc")
        order = "ImportedUtc";
    else if (const auto* c = column_of(query.sort))
        order = std::string(c->column);
    const char* dir = query.desc ? "DESC" : "ASC";
    // Missing figures count as the smallest; the id keeps equal rows in a stable order and lets
    // the column's index serve the sort.
    const auto sql =
        fmt::format("SELECT {} FROM backtest_run{} ORDER BY {} {}, Id {} LIMIT ? OFFSET ?",
                    column_list(), where.sql, order, dir, dir);
    auto st = db.prepare(sql);
    if (!st) return std::unexpected(st.error());
    auto params = where.params;
    params.emplace_back(static_cast<std::int64_t>(query.page_size));
    // The cast comes before the multiplication because page may be as high as 1,000,000,000 and
    // the product would not fit in an int. Page 3 with 50 rows a page skips 100 rows.
    params.emplace_back(static_cast<std::int64_t>(query.page - 1) * query.page_size);
    if (auto r = st->bind(params); !r) return std::unexpected(r.error());
    json::array items;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        items.push_back(summary_row(*st));
    }
    const auto count = *total ? std::get<std::int64_t>(**total) : 0;
    return json::object{{"items", std::move(items)}, {"total", count}, {"page", query.page}};
}

// An empty optional means not found, as opposed to an error. The inner join demands a row in both
// tables, so a run without its data row counts as not found too.
std::expected<std::optional<json::object>, std::string> find_run(vault::Database& db,
                                                                 std::int64_t id) {
    auto st =
        db.prepare(fmt::format("SELECT {}, d.Results, d.MonteCarlo FROM backtest_run r JOIN "
                               "backtest_run_data d ON d.RunId = r.Id "
                               "WHERE r.Id = ?",
                               qualified_column_list()));
    if (!st) return std::unexpected(st.error());
    if (auto r = st->bind({id}); !r) return std::unexpected(r.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<json::object>{};
    auto run = summary_row(*st);
    // The two joined columns follow the 4 fixed ones and the 28 summary figures, so Results is at
    // 32 and MonteCarlo at 33. Deriving the position from the table keeps it right when a figure
    // is added.
    const int results_at = 4 + static_cast<int>(std::size(kSummaryColumns));
    auto results = parse_or_null(st->column_text(results_at));
    // Ensures an object before the simulation is added below, since as_object needs one;
    // unreadable results are shown as an empty object.
    if (!results.is_object()) results = json::object{};
    // The simulation has its own column but is delivered inside results. It is added only if one
    // is stored and parses to an object, and it then replaces a member of the same name.
    if (const auto mc = st->column(results_at + 1); std::holds_alternative<std::string>(mc)) {
        auto parsed = parse_or_null(std::get<std::string>(mc));
        if (parsed.is_object()) results.as_object()["monteCarlo"] = std::move(parsed);
    }
    run["results"] = std::move(results);
    return run;
}

// False tells the caller that no run has this id, which is not an error.
std::expected<bool, std::string> delete_run(vault::Database& db, std::int64_t id) {
    auto existing = db.scalar("SELECT 1 FROM backtest_run WHERE Id = ?", {id});
    if (!existing) return std::unexpected(existing.error());
    if (!*existing) return false;
    // The data row goes first. If the second delete fails, the run's row is still there, so a
    // repeated call passes the check above and can finish the work.
    if (auto r = db.run("DELETE FROM backtest_run_data WHERE RunId = ?", {id}); !r)
        return std::unexpected(r.error());
    if (auto r = db.run("DELETE FROM backtest_run WHERE Id = ?", {id}); !r)
        return std::unexpected(r.error());
    return true;
}

// Changes only the simulation and leaves Results as it is. An id without a data row matches
// nothing, and no row is created for it. The next import of the same run sets the column back to
// NULL.
std::expected<void, std::string> store_monte_carlo(vault::Database& db, std::int64_t id,
                                                   const json::object& result) {
    return db.run("UPDATE backtest_run_data SET MonteCarlo = ? WHERE RunId = ?",
                  {json::serialize(result), id});
}

// Groups by the values after COALESCE, as 1 and 2 refer to the selected expressions. Runs with no
// strategy are therefore counted together with runs whose strategy is named "default", if the
// timeframe is the same too.
std::expected<json::array, std::string> strategy_engines(vault::Database& db) {
    auto st = db.prepare(
        "SELECT COALESCE(Strategy, 'default'), COALESCE(Timeframe, ''), COUNT(*) FROM backtest_run "
        "GROUP BY 1, 2 ORDER BY 1, 2");
    if (!st) return std::unexpected(st.error());
    json::array out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        out.push_back(json::object{{"name", st->column_text(0)},
                                   {"timeframe", st->column_text(1)},
                                   {"runs", st->column_int(2)}});
    }
    return out;
}

// Lists decision figures per run, newest id first and for at most 500 runs. Of the query only
// symbol and mode are used, so other parameters do not narrow the list.
std::expected<json::array, std::string> decision_counts(
    vault::Database& db, const std::map<std::string, std::string>& query) {
    std::map<std::string, std::string> filters;
    for (auto name : {"symbol", "mode"})
        if (auto it = query.find(name); it != query.end() && !it->second.empty())
            filters[name] = it->second;
    const auto where = where_of(filters);
    // Results come from a subquery and not from a join, so a run without a data row still appears,
    // just without figures.
    auto st = db.prepare(
        "SELECT Id, Symbol, Mode, Strategy, (SELECT Results FROM backtest_run_data WHERE RunId = "
        "backtest_run.Id) FROM backtest_run" +
        where.sql + " ORDER BY Id DESC LIMIT 500");
    if (!st) return std::unexpected(st.error());
    if (auto r = st->bind(where.params); !r) return std::unexpected(r.error());
    json::array out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        json::object item{{"runId", st->column_int(0)},
                          {"symbol", st->column_text(1)},
                          {"mode", st->column_text(2)}};
        auto results = parse_or_null(st->column_text(4));
        // The figures are copied from the results document under their own names. One that is
        // absent there is left out of the item and not shown as 0, so a reader can tell "not
        // recorded" from "none".
        for (auto key : {"DecisionRequests", "DecisionTradeSlots", "DecisionStandDownSlots",
                         "DecisionTimeouts", "DecisionErrors"})
            if (results.is_object())
                if (const auto* v = results.as_object().if_contains(key)) item[key] = *v;
        out.push_back(std::move(item));
    }
    return out;
}

namespace {
// study_row reads these by position, 0 for WfId to 8 for ImportedUtc, so the order here and the
// indexes there belong together.
constexpr const char* kStudyColumns =
    "WfId, Symbol, Status, Progress, Message, SummaryRunId, Plan, Summary, ImportedUtc";

// Symbol, progress and summaryRunId go through read_value because they may be NULL, which then
// shows as JSON null.
json::object study_row(const vault::Statement& st) {
    json::object o{{"wfId", st.column_text(0)},
                   {"symbol", read_value(st, 1, ColumnKind::Text)},
                   {"status", st.column_text(2)},
                   {"progress", read_value(st, 3, ColumnKind::Real)},
                   {"message", st.column_text(4)},
                   {"summaryRunId", read_value(st, 5, ColumnKind::Integer)},
                   {"plan", parse_or_null(st.column_text(6))},
                   {"importedUtc", st.column_text(8)}};
    // Without a stored summary the member is missing altogether; a stored one that can't be parsed
    // appears as null.
    if (const auto s = st.column(7); std::holds_alternative<std::string>(s))
        o["summary"] = parse_or_null(std::get<std::string>(s));
    return o;
}
}  // namespace

// Returns the whole study with plan and summary, and an empty optional if there is none with this
// id.
std::expected<std::optional<json::object>, std::string> find_study(vault::Database& db,
                                                                   std::string_view wf_id) {
    auto st = db.prepare(
        fmt::format("SELECT {} FROM backtest_walkforward WHERE WfId = ?", kStudyColumns));
    if (!st) return std::unexpected(st.error());
    if (auto r = st->bind({std::string(wf_id)}); !r) return std::unexpected(r.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<json::object>{};
    return study_row(*st);
}

// The latest import comes first, and WfId settles the order of studies with an equal import time,
// so the list is the same on each call.
std::expected<json::array, std::string> list_studies(vault::Database& db) {
    auto st = db.prepare(fmt::format(
        "SELECT {} FROM backtest_walkforward ORDER BY ImportedUtc DESC, WfId", kStudyColumns));
    if (!st) return std::unexpected(st.error());
    json::array out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto study = study_row(*st);
        // The list drops the two JSON documents to stay small; find_study delivers them for a
        // single study.
        study.erase("plan");
        study.erase("summary");
        out.push_back(std::move(study));
    }
    return out;
}

}  // namespace brevant::engine::backtest
