/*
 * Writes imported bars to the price_bar table, keeps coarser series built from them up to date,
 * and reads them back. The price_series table ties the two sides together: it records for each
 * symbol and timeframe whether the bars were imported or derived, and where their data ends. An
 * import stores its own bars first, then rebuilds the derived buckets it touched. A read takes
 * finished rows without aggregating, and uses the recorded data end to decide whether the newest
 * derived bucket is still open.
 */
#include "forecast/bar_store.hpp"

#include <algorithm>
#include <map>

namespace brevant::engine::forecast {

namespace {

// Whether bars of `source` add up exactly to bars of `target`: months are built from days or
// finer (weeks straddle months), everything else from an even divisor.
bool builds(const Timeframe& source, const Timeframe& target) {
    // The strict comparison keeps a timeframe from counting as its own source. Beyond that an even
    // division is needed: 300 seconds builds 3600, but 10800 does not build 14400.
    if (source.seconds >= target.seconds) return false;
    if (target.name == "MN1") return source.seconds <= 86'400;
    return target.seconds % source.seconds == 0;
}

// data_end is exclusive: the start of the last imported bar plus the length of its timeframe. A
// derived series carries the data end of its source, not the end of its own last bucket.
struct Series {
    Timeframe timeframe;
    bool derived;
    std::int64_t data_end;
};

std::expected<std::vector<Series>, std::string> series_of(vault::Database& db,
                                                          std::string_view symbol) {
    auto st = db.prepare("SELECT Timeframe, Derived, DataEnd FROM price_series WHERE Symbol = ?");
    if (!st) return std::unexpected(st.error());
    if (auto r = st->bind({std::string(symbol)}); !r) return std::unexpected(r.error());
    std::vector<Series> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // Rows whose timeframe name is not recognised are left out, so they can be neither a
        // source nor a target.
        if (auto tf = parse_timeframe(st->column_text(0)))
            out.push_back({*tf, st->column_int(1) != 0, st->column_int(2)});
    }
    return out;
}

std::expected<std::vector<StoredBar>, std::string> read_range(vault::Database& db,
                                                              std::string_view symbol,
                                                              std::string_view tf, std::int64_t lo,
                                                              std::int64_t hi, std::int64_t limit) {
    // Both bounds are inclusive. Descending order makes the limit keep the newest rows, and the
    // reversal below restores oldest first, which aggregate and the callers rely on.
    auto st = db.prepare(
        "SELECT Time, Open, High, Low, Close, TickVolume FROM price_bar WHERE Symbol = ? AND "
        "Timeframe = ? AND Time >= ? AND Time <= ? ORDER BY Time DESC LIMIT ?");
    if (!st) return std::unexpected(st.error());
    if (auto r = st->bind({std::string(symbol), std::string(tf), lo, hi, limit}); !r)
        return std::unexpected(r.error());
    std::vector<StoredBar> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        out.push_back({st->column_int(0), st->column_int(1), st->column_int(2), st->column_int(3),
                       st->column_int(4), st->column_int(5)});
    }
    std::ranges::reverse(out);
    return out;
}

std::expected<void, std::string> upsert(vault::Database& db, std::string_view symbol,
                                        std::string_view tf, std::span<const StoredBar> bars) {
    auto st = db.prepare(
        "INSERT INTO price_bar (Symbol, Timeframe, Time, Open, High, Low, Close, TickVolume) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (Symbol, Timeframe, Time) DO UPDATE SET "
        "Open = excluded.Open, High = excluded.High, Low = excluded.Low, Close = excluded.Close, "
        "TickVolume = excluded.TickVolume");
    if (!st) return std::unexpected(st.error());
    for (const auto& b : bars) {
        // One prepared statement serves all bars, so it is reset before the next set of values is
        // bound.
        st->reset();
        if (auto r = st->bind({std::string(symbol), std::string(tf), b.time, b.open, b.high, b.low,
                               b.close, b.tick_volume});
            !r)
            return std::unexpected(r.error());
        if (auto r = st->step(); !r) return std::unexpected(r.error());
    }
    return {};
}

std::expected<void, std::string> note_series(vault::Database& db, std::string_view symbol,
                                             std::string_view tf, bool derived,
                                             std::int64_t data_end) {
    // MAX keeps the data end from moving back when older history is imported later. Derived is
    // overwritten, so importing a timeframe that was derived before turns it into an imported one.
    return db.run(
        "INSERT INTO price_series (Symbol, Timeframe, Derived, DataEnd) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (Symbol, Timeframe) DO UPDATE SET Derived = excluded.Derived, "
        "DataEnd = MAX(DataEnd, excluded.DataEnd)",
        {std::string(symbol), std::string(tf), std::int64_t{derived}, data_end});
}

// The imported (not derived) series that builds `target` with the fewest rows.
std::optional<Series> best_source(std::span<const Series> all, const Timeframe& target) {
    // The coarsest usable source wins because it has the fewest rows: with 60 and 3600 second bars
    // imported, a day is built from the 3600 second ones. Derived series are passed over, so
    // aggregates are not built on other aggregates.
    std::optional<Series> best;
    for (const auto& s : all)
        if (!s.derived && builds(s.timeframe, target) &&
            (!best || s.timeframe.seconds > best->timeframe.seconds))
            best = s;
    return best;
}

}  // namespace

// The bars must be sorted by time, since the touched range is taken from the first and last
// element. Each early return on an error leaves before the commit.
std::expected<UpsertCount, std::string> store_bars(vault::Database& db, std::string_view symbol,
                                                   const Timeframe& tf,
                                                   std::span<const StoredBar> bars) {
    if (bars.empty()) return UpsertCount{};
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    const auto count = [&]() -> std::expected<std::size_t, std::string> {
        // The upsert does not tell new rows from replaced ones, so the rows of this timeframe are
        // counted before and after it.
        auto v = db.scalar("SELECT COUNT(*) FROM price_bar WHERE Symbol = ? AND Timeframe = ?",
                           {std::string(symbol), std::string(tf.name)});
        if (!v) return std::unexpected(v.error());
        return *v ? static_cast<std::size_t>(std::get<std::int64_t>(**v)) : 0u;
    };
    auto before = count();
    if (!before) return std::unexpected(before.error());
    std::vector<StoredBar> aligned(bars.begin(), bars.end());
    // Times are moved to the start of their bucket so that the same bar, imported again with a
    // slightly different time, meets its stored row. If two bars fall into one bucket, the later
    // one in the list replaces the earlier.
    for (auto& b : aligned) b.time = bucket_start(tf, b.time);
    if (auto r = upsert(db, symbol, tf.name, aligned); !r) return std::unexpected(r.error());
    auto after = count();
    if (!after) return std::unexpected(after.error());
    const std::int64_t first = aligned.front().time, last = aligned.back().time;
    if (auto r = note_series(db, symbol, tf.name, false, last + tf.seconds); !r)
        return std::unexpected(r.error());

    // Coarser series built from this one are brought up to date over the buckets it touched.
    auto all = series_of(db, symbol);
    // The list is read after note_series, so it already holds the timeframe just imported, with
    // its new data end.
    if (!all) return std::unexpected(all.error());
    for (const auto& target : timeframes()) {
        if (!builds(tf, target)) continue;
        const auto existing =
            std::ranges::find(*all, target.name, [](const Series& s) { return s.timeframe.name; });
        if (existing != all->end() && !existing->derived) continue;  // imported itself: kept
        const auto source = best_source(*all, target);
        // A target is rebuilt when the imported timeframe is its best source. Otherwise a fine
        // import covering part of a day could overwrite a day already built from fuller, coarser
        // bars.
        if (!source || source->timeframe.name != tf.name) continue;
        // The range is widened to whole target buckets and read back from the table, because the
        // first and last bucket may also hold bars from earlier imports. Aggregating the new bars
        // alone would lose those. The 1 is taken off because read_range includes its upper bound.
        const std::int64_t lo = bucket_start(target, first);
        const std::int64_t hi = next_bucket(target, bucket_start(target, last)) - 1;
        auto rows = read_range(db, symbol, tf.name, lo, hi, INT64_MAX);
        if (!rows) return std::unexpected(rows.error());
        // The last bucket is stored even when it is only partly filled; load_history hides it on
        // request by comparing it with the data end.
        const auto built = aggregate(*rows, tf, target, true);
        if (auto r = upsert(db, symbol, target.name, built); !r) return std::unexpected(r.error());
        if (auto r = note_series(db, symbol, target.name, true, source->data_end); !r)
            return std::unexpected(r.error());
    }
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    // If 10 bars arrive and the count grows by 4, the result is 4 inserted and 6 updated. Bars
    // that shared a bucket within the import count as updated.
    const std::size_t added = *after - *before;
    return UpsertCount{added, bars.size() - added};
}

std::expected<History, std::string> load_history(vault::Database& db, const HistoryQuery& q) {
    auto all = series_of(db, q.symbol);
    if (!all) return std::unexpected(all.error());
    const auto it =
        std::ranges::find(*all, q.timeframe.name, [](const Series& s) { return s.timeframe.name; });
    if (it == all->end()) return History{};
    // Each given bound is widened to the whole bucket that contains it, and a missing one leaves
    // that side open.
    const std::int64_t lo = q.start ? bucket_start(q.timeframe, *q.start) : INT64_MIN;
    const std::int64_t hi =
        q.end ? next_bucket(q.timeframe, bucket_start(q.timeframe, *q.end)) - 1 : INT64_MAX;
    // One bar more than asked, in case the newest derived bucket is still open.
    auto rows =
        read_range(db, q.symbol, q.timeframe.name, lo, hi, static_cast<std::int64_t>(q.limit) + 1);
    if (!rows) return std::unexpected(rows.error());
    History h;
    h.source_timeframe = std::string(q.timeframe.name);
    if (it->derived) {
        if (const auto src = best_source(*all, q.timeframe))
            h.source_timeframe = src->timeframe.name;
        // The newest bucket is open when it ends after the source data does. Imported series are
        // not tested, as their bars are taken as they came.
        if (!q.include_incomplete && !rows->empty() &&
            next_bucket(q.timeframe, rows->back().time) > it->data_end)
            rows->pop_back();
    }
    // With a limit of 500, up to 501 rows were read. If the open bucket was dropped, 500 remain;
    // if not, the oldest row goes here.
    if (rows->size() > q.limit) rows->erase(rows->begin(), rows->end() - q.limit);
    h.bars = std::move(*rows);
    return h;
}

std::expected<std::vector<Instrument>, std::string> list_instruments(vault::Database& db,
                                                                     std::size_t limit) {
    // Sorting by symbol puts all timeframes of one symbol next to each other, so the loop needs to
    // compare with the last instrument alone. The description is empty when no symbol row that is
    // not retired matches.
    auto st = db.prepare(
        "SELECT p.Symbol, p.Timeframe, COALESCE((SELECT s.Description FROM symbol s WHERE s.Name = "
        "p.Symbol AND s.Retired = 0 LIMIT 1), '') FROM price_series p WHERE p.Derived = 0 "
        "ORDER BY p.Symbol");
    if (!st) return std::unexpected(st.error());
    std::vector<Instrument> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto name = st->column_text(0);
        if (out.empty() || out.back().name != name) {
            // The limit counts symbols, not rows. Stopping at the first row of a further symbol
            // leaves the last one listed with all its timeframes.
            if (out.size() == limit) break;
            out.push_back({name, st->column_text(2), {}});
        }
        out.back().timeframes.push_back(st->column_text(1));
    }
    return out;
}

}  // namespace brevant::engine::forecast
