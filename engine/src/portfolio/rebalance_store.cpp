/*
 * Saves target percentages and turns stored bot runs into one verdict per run. Loading takes two
 * passes: the first query fills the list with each bot's newest finished run per strategy, and the
 * second fetches the recommended orders for each verdict that is not an error and folds the best
 * one in. Both passes stop at the first database error and return its text, so a caller gets a
 * complete list or none.
 */
#include "portfolio/rebalance_store.hpp"

#include "spending/money.hpp"

namespace brevant::engine::portfolio {

namespace {

// The bot's symbol names its coin through the symbol of that name, else it stands for itself.
constexpr std::string_view kVerdictRunsSql = R"sql(
SELECT b.Symbol, b.Timeframe, r.Strategy, r.Status, r.Message, r.OrderCount, r.FinishedAt,
       COALESCE((SELECT m.Name FROM symbol s JOIN metasymbol m ON m.Id = s.MetaSymbolId
                 WHERE upper(s.Name) = upper(b.Symbol) ORDER BY s.Retired, s.Id LIMIT 1), b.Symbol)
FROM bot_run r JOIN bot b ON b.Id = r.BotId
WHERE b.Retired = 0 AND r.Strategy IN ('default', 'python')
  AND r.Id = (SELECT MAX(r2.Id) FROM bot_run r2 WHERE r2.BotId = r.BotId
              AND r2.Strategy = r.Strategy AND r2.Status IN ('ok', 'failed'))
ORDER BY b.Symbol, r.Strategy, b.Timeframe
)sql";

// Id order settles ties: a later order replaces an earlier one only with a strictly greater edge.
constexpr std::string_view kOrdersSql =
    "SELECT Direction, Edge, Entry, SL, TP, Reason FROM bot_recommended_order "
    "WHERE Symbol = ?1 AND Strategy = ?2 ORDER BY Id";

// Edges compared exactly as decimals; an unreadable one never wins.
bool better_edge(const std::string& candidate, const std::optional<std::string>& best) {
    const auto c = spending::parse_decimal(candidate);
    if (!c) return false;
    if (!best) return true;
    const auto b = spending::parse_decimal(*best);
    if (!b) return true;
    // Both are raised to the larger scale before comparing. For 1.5 against 1.25, 15 at scale 1
    // becomes 150 and is compared with 125.
    __int128 cd = c->digits, bd = b->digits;
    for (int i = c->scale; i < b->scale; ++i) cd *= 10;
    for (int i = b->scale; i < c->scale; ++i) bd *= 10;
    return cd > bd;
}

}  // namespace

std::expected<void, std::string> save_target_percents(
    vault::Database& db, const std::vector<std::pair<std::int64_t, std::string>>& targets) {
    for (const auto& [id, text] : targets)
        if (auto r = db.run("UPDATE portfolio SET TargetPercent = ?1 WHERE Id = ?2", {text, id});
            !r)
            return std::unexpected(r.error());
    return {};
}

std::expected<std::vector<StrategyVerdict>, std::string> load_strategy_verdicts(
    vault::Database& db) {
    std::vector<StrategyVerdict> out;
    {
        auto st = db.prepare(kVerdictRunsSql);
        if (!st) return std::unexpected(st.error());
        for (;;) {
            auto more = st->step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            StrategyVerdict v;
            v.symbol = st->column_text(0);
            v.timeframe = st->column_text(1);
            v.strategy = st->column_text(2);
            // The query lets through only 'ok' and 'failed', so a status other than "error" means
            // the run finished well.
            v.status = st->column_text(3) == "failed" ? "error" : st->column_text(3);
            v.summary = st->column_text(4);
            v.orders = st->column_int(5);
            v.updated_at = st->column_text(6);
            v.meta_symbol = st->column_text(7);
            out.push_back(std::move(v));
        }
    }
    for (auto& v : out) {
        // A failed run keeps its message as the summary and gets no direction, so its symbol's
        // orders are not read.
        if (v.status == "error") continue;
        auto st = db.prepare(kOrdersSql);
        if (!st) return std::unexpected(st.error());
        if (auto b = st->bind({v.symbol, v.strategy}); !b) return std::unexpected(b.error());
        bool any = false;
        for (;;) {
            auto more = st->step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            any = true;
            const auto edge = st->column_text(1);
            // The first order is taken even when its edge is unreadable, because the direction is
            // still unset. A later order with a readable edge then replaces it.
            if (!better_edge(edge, v.edge) && v.direction) continue;
            v.direction = st->column_text(0);
            v.edge = edge;
            v.entry = st->column_text(2);
            v.sl = st->column_text(3);
            v.tp = st->column_text(4);
            if (const auto reason = st->column_text(5); !reason.empty()) v.summary = reason;
        }
        if (!any) v.direction = "standdown";
    }
    return out;
}

}  // namespace brevant::engine::portfolio
