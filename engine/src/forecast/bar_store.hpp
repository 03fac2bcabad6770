#pragma once
// Price bars in the vault: upsert from an import, and reads by symbol and timeframe, aggregated
// from the finest stored timeframe that builds the one asked for.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "forecast/bars.hpp"
#include "vault/database.hpp"

namespace brevant::engine::forecast {

struct UpsertCount {
    std::size_t inserted = 0, updated = 0;
};

// One transaction: either every bar is stored or none.
std::expected<UpsertCount, std::string> store_bars(vault::Database& db, std::string_view symbol,
                                                   const Timeframe& tf,
                                                   std::span<const StoredBar> bars);

struct HistoryQuery {
    std::string symbol;
    Timeframe timeframe;
    std::size_t limit = 500;                 // the newest bars, at most
    std::optional<std::int64_t> start, end;  // inclusive bounds on bar start times
    bool include_incomplete = false;
};

struct History {
    std::vector<StoredBar> bars;   // oldest first
    std::string source_timeframe;  // the stored timeframe the bars came from
};

// No stored bars of that symbol at or below the timeframe is an answer with no bars and an empty
// source, not an error.
std::expected<History, std::string> load_history(vault::Database& db, const HistoryQuery& q);

struct Instrument {
    std::string name;
    std::string description;
    std::vector<std::string> timeframes;
};
std::expected<std::vector<Instrument>, std::string> list_instruments(vault::Database& db,
                                                                     std::size_t limit);

}  // namespace brevant::engine::forecast
