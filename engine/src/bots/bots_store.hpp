#pragma once
// The bots' records in the vault: bots, scheduling switches, runs, strategy logs and recommended
// orders. SQL with bound parameters only; callers hold the transaction.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bots/order_extraction.hpp"
#include "vault/database.hpp"

namespace brevant::engine::bots {

// A log buffer keeps only its newest characters past this size.
inline constexpr std::size_t kMaxLogChars = 500'000;

struct Bot {
    std::int64_t id = 0;
    std::string symbol;
    std::string timeframe = "H1";
    std::int64_t risk_buy = 2, risk_sell = 2;
    bool lots_by_risk = true;
    std::optional<std::int64_t> adviser_id;
    bool retired = false;
};

struct StrategySettings {
    std::int64_t bot_id = 0;
    bool schedule_enabled = false;
    bool default_ = false, python = false, graph = false, global = false;
};

struct StoredOrder {
    std::int64_t id = 0;
    std::string symbol, strategy, created_at;
    ExtractedOrder order;
};

using Failure = std::string;

std::expected<std::vector<Bot>, Failure> list_bots(vault::Database& db, bool show_retired);
std::expected<std::optional<Bot>, Failure> find_bot(vault::Database& db, std::int64_t id);
std::expected<std::int64_t, Failure> insert_bot(vault::Database& db, const Bot& bot);
std::expected<void, Failure> update_bot(vault::Database& db, const Bot& bot);

// A bot without a stored record has every switch off.
std::expected<StrategySettings, Failure> load_settings(vault::Database& db, std::int64_t bot_id);
std::expected<void, Failure> save_settings(vault::Database& db, const StrategySettings& s);
// Turns every bot's master switch off; returns how many were on.
std::expected<std::size_t, Failure> disable_schedules(vault::Database& db);

std::expected<std::int64_t, Failure> insert_run(vault::Database& db, std::int64_t bot_id,
                                                const std::string& symbol,
                                                const std::string& strategy,
                                                const std::string& started_at);
std::expected<void, Failure> finish_run(vault::Database& db, std::int64_t run_id,
                                        const std::string& status, const std::string& message,
                                        std::size_t orders, const std::string& finished_at);
// Runs left "running" by an engine that stopped mid-run.
std::expected<void, Failure> close_abandoned_runs(vault::Database& db,
                                                  const std::string& finished_at);
// A free prompt routed to the bot trading `symbol`, kept as one finished run of its custom stream
// so the day's call counts include it; nothing is kept when no bot trades the symbol.
std::expected<void, Failure> record_prompt_run(vault::Database& db, const std::string& symbol,
                                               bool ok, const std::string& started_at,
                                               const std::string& finished_at);
struct DayCount {
    std::string symbol;
    std::int64_t calls = 0;
};
// Runs per symbol started on or after `since` (UTC text).
std::expected<std::vector<DayCount>, Failure> runs_since(vault::Database& db,
                                                         const std::string& since);

std::expected<std::string, Failure> load_log(vault::Database& db, const std::string& key);
std::expected<void, Failure> save_log(vault::Database& db, const std::string& key,
                                      const std::string& content);
std::expected<std::vector<std::pair<std::string, std::string>>, Failure> all_logs(
    vault::Database& db);
std::expected<std::size_t, Failure> clear_logs(vault::Database& db);

std::expected<std::vector<StoredOrder>, Failure> list_orders(vault::Database& db,
                                                             const std::string& symbol);
// Replaces the orders of one symbol and strategy with `orders`.
std::expected<void, Failure> replace_orders(vault::Database& db, const std::string& symbol,
                                            const std::string& strategy,
                                            const std::vector<ExtractedOrder>& orders,
                                            const std::string& created_at);
std::expected<bool, Failure> delete_order(vault::Database& db, std::int64_t id);
std::expected<std::size_t, Failure> clear_orders(vault::Database& db);

// The newest `kMaxLogChars` characters of `text`, cut at a UTF-8 character start.
std::string log_tail(std::string text);

}  // namespace brevant::engine::bots
