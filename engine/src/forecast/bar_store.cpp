#include "forecast/bar_store.hpp"

#include <algorithm>
#include <map>

namespace brevant::engine::forecast {

namespace {

// Whether bars of `source` add up exactly to bars of `target`: months are built from days or
// finer (weeks straddle months), everything else from an even divisor.
bool builds(const Timeframe& source, const Timeframe& target) {
    if (source.seconds >= target.seconds) return source.name == target.name;
    if (target.name == "MN1") return source.seconds <= 86'400;
    return target.seconds % source.seconds == 0;
}

std::expected<std::vector<std::string>, std::string> stored_timeframes(vault::Database& db,
                                                                       std::string_view symbol) {
    auto st = db.prepare("SELECT DISTINCT Timeframe FROM price_bar WHERE Symbol = ?");
    if (!st) return std::unexpected(st.error());
    if (auto r = st->bind({std::string(symbol)}); !r) return std::unexpected(r.error());
    std::vector<std::string> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        out.push_back(st->column_text(0));
    }
    return out;
}

}  // namespace

std::expected<UpsertCount, std::string> store_bars(vault::Database& db, std::string_view symbol,
                                                   const Timeframe& tf,
                                                   std::span<const StoredBar> bars) {
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    auto before = db.scalar("SELECT COUNT(*) FROM price_bar WHERE Symbol = ? AND Timeframe = ?",
                            {std::string(symbol), std::string(tf.name)});
    if (!before) return std::unexpected(before.error());
    auto st = db.prepare(
        "INSERT INTO price_bar (Symbol, Timeframe, Time, Open, High, Low, Close, TickVolume) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (Symbol, Timeframe, Time) DO UPDATE SET "
        "Open = excluded.Open, High = excluded.High, Low = excluded.Low, Close = excluded.Close, "
        "TickVolume = excluded.TickVolume");
    if (!st) return std::unexpected(st.error());
    for (const auto& b : bars) {
        st->reset();
        if (auto r = st->bind({std::string(symbol), std::string(tf.name), bucket_start(tf, b.time),
                               b.open, b.high, b.low, b.close, b.tick_volume});
            !r)
            return std::unexpected(r.error());
        if (auto r = st->step(); !r) return std::unexpected(r.error());
    }
    auto after = db.scalar("SELECT COUNT(*) FROM price_bar WHERE Symbol = ? AND Timeframe = ?",
                           {std::string(symbol), std::string(tf.name)});
    if (!after) return std::unexpected(after.error());
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    const auto count = [](const std::optional<vault::SqlValue>& v) {
        return v ? static_cast<std::size_t>(std::get<std::int64_t>(*v)) : 0u;
    };
    const std::size_t added = count(*after) - count(*before);
    return UpsertCount{added, bars.size() - added};
}

std::expected<History, std::string> load_history(vault::Database& db, const HistoryQuery& q) {
    auto stored = stored_timeframes(db, q.symbol);
    if (!stored) return std::unexpected(stored.error());
    // The coarsest stored timeframe that builds the one asked for reads the fewest rows.
    std::optional<Timeframe> source;
    for (const auto& tf : timeframes())
        if (std::ranges::find(*stored, tf.name) != stored->end() && builds(tf, q.timeframe))
            source = tf;
    if (!source) return History{};
    const bool same = source->name == q.timeframe.name;
    // Enough source rows for `limit` target bars (months are up to 31 days, plus the partial
    // first bucket).
    const std::int64_t per_bar = same ? 1 : (q.timeframe.seconds * 31 / 30) / source->seconds + 1;
    const std::int64_t rows = static_cast<std::int64_t>(q.limit + 1) * per_bar + per_bar;
    auto st = db.prepare(
        "SELECT Time, Open, High, Low, Close, TickVolume FROM price_bar WHERE Symbol = ? AND "
        "Timeframe = ? AND Time >= ? AND Time <= ? ORDER BY Time DESC LIMIT ?");
    if (!st) return std::unexpected(st.error());
    // A target bar that starts inside the range may begin before it in source rows only when
    // the start falls mid-bucket; the bucket start keeps whole bars.
    const std::int64_t lo = q.start ? bucket_start(q.timeframe, *q.start) : INT64_MIN;
    const std::int64_t hi =
        q.end ? next_bucket(q.timeframe, bucket_start(q.timeframe, *q.end)) - 1 : INT64_MAX;
    if (auto r = st->bind({q.symbol, std::string(source->name), lo, hi, rows}); !r)
        return std::unexpected(r.error());
    std::vector<StoredBar> raw;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        raw.push_back({st->column_int(0), st->column_int(1), st->column_int(2), st->column_int(3),
                       st->column_int(4), st->column_int(5)});
    }
    std::ranges::reverse(raw);
    History h;
    h.source_timeframe = std::string(source->name);
    if (same) {
        h.bars = std::move(raw);
    } else {
        // The oldest bucket may be cut short by the row limit: drop it unless it starts the data.
        h.bars = aggregate(raw, *source, q.timeframe, q.include_incomplete);
        if (static_cast<std::int64_t>(raw.size()) == rows && h.bars.size() > 1)
            h.bars.erase(h.bars.begin());
    }
    if (h.bars.size() > q.limit) h.bars.erase(h.bars.begin(), h.bars.end() - q.limit);
    return h;
}

std::expected<std::vector<Instrument>, std::string> list_instruments(vault::Database& db,
                                                                     std::size_t limit) {
    auto st = db.prepare(
        "SELECT p.Symbol, p.Timeframe, COALESCE((SELECT s.Description FROM symbol s WHERE s.Name = "
        "p.Symbol AND s.Retired = 0 LIMIT 1), '') FROM (SELECT DISTINCT Symbol, Timeframe FROM "
        "price_bar) p ORDER BY p.Symbol");
    if (!st) return std::unexpected(st.error());
    std::vector<Instrument> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto name = st->column_text(0);
        if (out.empty() || out.back().name != name) {
            if (out.size() == limit) break;
            out.push_back({name, st->column_text(2), {}});
        }
        out.back().timeframes.push_back(st->column_text(1));
    }
    return out;
}

}  // namespace brevant::engine::forecast
