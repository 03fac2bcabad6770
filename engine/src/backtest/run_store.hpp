#pragma once
// The backtest tables of a vault. Every value reaches SQL as a bound parameter; sort keys and
// filter names come only from the fixed column table.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "backtest/run_record.hpp"
#include "vault/database.hpp"

namespace brevant::engine::backtest {

struct RunsQuery {
    int page = 1;
    int page_size = 50;
    std::string sort = "netProfit";
    bool desc = true;
    std::map<std::string, std::string> filters;  // symbol, mode, strategy, walkForwardId
};

inline constexpr int kMaxPageSize = 500;

// Reads page, pageSize, sort, desc and the filters of a query string; a bad value is a sentence.
std::expected<RunsQuery, std::string> runs_query(const std::map<std::string, std::string>& query);

enum class Upserted { Inserted, Updated };

// Inside the caller's transaction.
std::expected<Upserted, std::string> upsert_run(vault::Database& db, const RunRecord& run,
                                                std::string_view source, std::string_view now);
std::expected<Upserted, std::string> upsert_study(vault::Database& db, const StudyRecord& study,
                                                  std::string_view now);

std::expected<boost::json::object, std::string> runs_page(vault::Database& db,
                                                          const RunsQuery& query);
// The full run (summary, runKey, results with the stored Monte Carlo), or nullopt.
std::expected<std::optional<boost::json::object>, std::string> find_run(vault::Database& db,
                                                                        std::int64_t id);
std::expected<bool, std::string> delete_run(vault::Database& db, std::int64_t id);
std::expected<void, std::string> store_monte_carlo(vault::Database& db, std::int64_t id,
                                                   const boost::json::object& result);
// Strategy engines seen in the stored runs: name and timeframe.
std::expected<boost::json::array, std::string> strategy_engines(vault::Database& db);
// The decision counts of the stored runs, newest first, optionally for one symbol or mode.
std::expected<boost::json::array, std::string> decision_counts(
    vault::Database& db, const std::map<std::string, std::string>& query);
std::expected<std::optional<boost::json::object>, std::string> find_study(vault::Database& db,
                                                                          std::string_view wf_id);
std::expected<boost::json::array, std::string> list_studies(vault::Database& db);

}  // namespace brevant::engine::backtest
