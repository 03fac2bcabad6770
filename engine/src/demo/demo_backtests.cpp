// Strategy Tester runs as our tester expert writes them, read by the backtest area's own run
// document reader and stored by its store; the best run keeps a Monte Carlo result.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <boost/json.hpp>
#include <chrono>
#include <cmath>

#include "backtest/deals.hpp"
#include "backtest/monte_carlo.hpp"
#include "backtest/run_document.hpp"
#include "backtest/run_store.hpp"
#include "demo/demo_areas.hpp"
#include "demo/demo_random.hpp"

namespace brevant::engine::demo {

namespace json = boost::json;
using spending::Day;
using std::chrono::days;

namespace {

// One generated run. mean_win and mean_loss are both positive amounts; run_document applies the
// sign. win_rate is a share from 0 to 1, not a percentage. trades and tick must not be zero,
// because the win rate is divided by the one and the entry price by the other.
struct RunSpec {
    std::string_view key, name, symbol, timeframe, mode, strategy;
    double deposit;
    int trades;
    double win_rate, mean_win, mean_loss;  // money per trade
    double price, tick;                    // a typical price and its step
    int months;                            // length of the test period
};

// The order matters: add_walk_forward takes entry 0 as its base and add_backtests gives entry 1
// the Monte Carlo result, so reordering moves both. Each key must stay unique, since runs are
// looked up by it after they are stored.
constexpr RunSpec kRuns[] = {
    {"demo-US100-H4-base", "us100 base", "US100", "H4", "GATE", "breakout", 10'000, 84, 0.52, 260,
     170, 16'200, 0.1, 18},
    {"demo-US100-H4-tuned", "us100 tuned", "US100", "H4", "GATE", "breakout", 10'000, 96, 0.55, 240,
     165, 16'200, 0.1, 18},
    {"demo-XAUUSD-H1-trend", "gold trend", "XAUUSD", "H1", "PLAIN", "trend", 5'000, 140, 0.41, 150,
     85, 2'030, 0.01, 12},
    {"demo-EURUSD-H1-revert", "euro reversion", "EURUSD", "H1", "PLAIN", "reversion", 5'000, 120,
     0.58, 48, 78, 1.085, 0.00001, 12},
    {"demo-BTCUSD-D1-swing", "bitcoin swing", "BTCUSD", "D1", "GATE", "swing", 20'000, 38, 0.47,
     1'400, 820, 42'000, 0.01, 24},
};

std::string tester_time(std::chrono::sys_seconds t) {
    return fmt::format("{:%Y.%m.%d %H:%M}", t);
}

// The run document of one spec: paired in and out deals, the equity after each close.
json::object run_document(const RunSpec& spec, DemoRandom& rnd, std::chrono::sys_seconds begin,
                          std::chrono::sys_seconds end) {
    // Dividing by trades + 1 keeps the last trade inside the period. For 84 trades over 540 days a
    // step is about 6.35 days: the first trade opens one step after begin, the last one step
    // before end, give or take rounding. Each closes half a step after it opens, so no two
    // overlap.
    const auto step = (end - begin) / (spec.trades + 1);
    json::array deals, equity;
    double balance = spec.deposit, peak = spec.deposit, max_dd = 0, max_dd_pct = 0;
    double gross_win = 0, gross_loss = 0;
    int wins = 0;
    // Each trade uses two tickets, and its position is the ticket of its opening deal: tickets 2
    // and 3 share position 2, tickets 4 and 5 share position 4.
    std::int64_t ticket = 2;
    for (int i = 0; i < spec.trades; ++i) {
        const auto opened = begin + step * (i + 1);
        const auto closed = opened + step / 2;
        // The generator is shared by reference with the runs built later, so an added or removed
        // draw here, or another trade count, changes the figures of the runs that follow.
        const bool win = rnd.chance(spec.win_rate);
        const double size = win ? spec.mean_win : spec.mean_loss;
        // The mean size is scaled by a factor from 0.3 to 1.7 and rounded to cents: a win of mean
        // 260 with factor 1.2 gives 312.00, a loss of mean 170 with factor 0.5 gives -85.00.
        const double profit = std::round((win ? 1 : -1) * size * rnd.between(0.3, 1.7) * 100) / 100;
        const bool buy = rnd.chance(0.5);
        // Scatter the price around the typical one, then snap it to the nearest tick: 16,234.56
        // with a tick of 0.1 becomes 16,234.6.
        const double entry =
            std::round(spec.price * (1 + 0.03 * rnd.normal()) / spec.tick) * spec.tick;
        // 0.02 % of the deposit as a negative amount, -2.00 for 10,000. Only the opening deal
        // carries it, so adding up both deals counts it once.
        const double commission = -std::round(spec.deposit * 0.0002 * 100) / 100;
        // Copied before ticket++ below moves on, so that both deals of the trade name the same
        // position.
        const std::int64_t position = ticket;
        deals.push_back(json::object{{"ticket", ticket++},
                                     {"time", tester_time(opened)},
                                     {"type", buy ? "BUY" : "SELL"},
                                     {"entry", "IN"},
                                     {"symbol", spec.symbol},
                                     {"volume", 1},
                                     {"price", entry},
                                     {"profit", 0},
                                     {"commission", commission},
                                     {"swap", 0},
                                     {"fee", 0},
                                     {"magic", 7},
                                     {"position", position},
                                     {"comment", ""}});
        // The closing deal has the opposite type. Its price moves ten ticks per unit of profit, in
        // the direction that fits the result: with a tick of 0.1 and a profit of 100, a buy from
        // 16,200 closes at 16,300 and a sell at 16,100.
        deals.push_back(json::object{{"ticket", ticket++},
                                     {"time", tester_time(closed)},
                                     {"type", buy ? "SELL" : "BUY"},
                                     {"entry", "OUT"},
                                     {"symbol", spec.symbol},
                                     {"volume", 1},
                                     {"price", entry + (buy ? 1 : -1) * profit * spec.tick * 10},
                                     {"profit", profit},
                                     {"commission", 0},
                                     {"swap", 0},
                                     {"fee", 0},
                                     {"magic", 7},
                                     {"position", position},
                                     {"comment", win ? "tp" : "sl"}});
        // The tester's figures count each trade with its costs, as the deals add up.
        const double trade_net = profit + commission;
        balance += trade_net;
        // Wins are counted on the net result and not on the drawn flag, so a trade whose
        // commission eats its profit, or that nets exactly zero, falls on the losing side.
        if (trade_net > 0) {
            ++wins;
            gross_win += trade_net;
        } else {
            // trade_net is zero or negative here, so subtracting it keeps gross_loss a positive
            // sum.
            gross_loss -= trade_net;
        }
        // The peak is raised before the drawdown is taken, so the drawdown is never negative, and
        // it starts at the deposit, so a loss in the first trade counts. Amount and percentage are
        // maximised separately and may stem from different moments: 500 below 10,000 is 5 %, 600
        // below 15,000 only 4 %, which gives 600 and 5.
        peak = std::max(peak, balance);
        max_dd = std::max(max_dd, peak - balance);
        max_dd_pct = std::max(max_dd_pct, (peak - balance) / peak * 100);
        // Points are taken only at closes, when no trade is open, so equity and balance are equal.
        equity.push_back(json::object{{"t", tester_time(closed)},
                                      {"equity", std::round(balance * 100) / 100},
                                      {"balance", std::round(balance * 100) / 100}});
    }
    const double net = std::round((balance - spec.deposit) * 100) / 100;
    // A run without losses gets 0 instead of a division by zero; 9,000 won against 6,000 lost
    // gives 1.5.
    const double pf = gross_loss > 0 ? std::round(gross_win / gross_loss * 100) / 100 : 0;
    // Most summary figures follow from the loop above, but sharpe is drawn: 0.2 to 1.6 for a
    // profitable run, -0.8 to -0.1 otherwise. winRate is a share, while maxDrawdownPct is a
    // percentage.
    json::object doc{
        {"runKey", spec.key},
        {"runName", spec.name},
        {"symbol", spec.symbol},
        {"timeframe", spec.timeframe},
        {"from", tester_time(begin)},
        {"to", tester_time(end)},
        {"mode", spec.mode},
        {"strategy", spec.strategy},
        {"setFile", fmt::format("{}.set", spec.strategy)},
        {"engineVersion", "1.4.2"},
        {"verdict", net > 0 ? "TRADED" : "REJECTED"},
        {"summary",
         {{"deposit", spec.deposit},
          {"currency", "USD"},
          {"netProfit", net},
          {"profitFactor", pf},
          {"recoveryFactor", max_dd > 0 ? std::round(net / max_dd * 100) / 100 : 0},
          {"maxDrawdown", std::round(max_dd * 100) / 100},
          {"maxDrawdownPct", std::round(max_dd_pct * 100) / 100},
          {"sharpe", std::round(rnd.between(0.2, 1.6) * (net > 0 ? 1 : -0.5) * 100) / 100},
          {"trades", spec.trades},
          {"winRate", static_cast<double>(wins) / spec.trades},
          {"expectedPayoff", std::round(net / spec.trades * 100) / 100}}},
        {"equity", std::move(equity)},
        {"deals", std::move(deals)},
        {"parameters",
         {{"values", {{"RiskPercent", 0.5}, {"BreakoutBars", 20}}},
          {"overrides", {{"RiskPercent", 0.5}}},
          {"setContent", "RiskPercent=0.5\nBreakoutBars=20\n"}}},
    };
    return doc;
}

// The test period of a run: its months up to a month before today.
std::pair<std::chrono::sys_seconds, std::chrono::sys_seconds> period(const RunSpec& spec,
                                                                     Day today) {
    using namespace std::chrono;
    // Months are blocks of 30 days, so an 18-month run covers exactly 540 days and its start
    // drifts from the calendar month.
    const sys_seconds end = sys_seconds(today - days(30));
    return {end - days(30 * spec.months), end};
}

// Goes through serialized text so that the demo run passes the same parser as a document from
// outside. The parser can also yield a study, hence the second check.
std::expected<backtest::RunRecord, std::string> read_run(const json::object& doc) {
    auto parsed = backtest::parse_run_document(json::serialize(doc));
    if (!parsed) return std::unexpected("demo run not read: " + parsed.error());
    auto* run = std::get_if<backtest::RunRecord>(&*parsed);
    if (!run) return std::unexpected("demo run not read as a run");
    return std::move(*run);
}

// Each run is committed on its own, so a failure later in the area leaves the runs before it
// already committed. The commit is reached only if the write succeeded.
DemoStep store_run(DemoContext& ctx, const backtest::RunRecord& run) {
    auto tx = vault::Transaction::begin(ctx.db);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = backtest::upsert_run(ctx.db, run, "demo", ctx.now); !r)
        return std::unexpected("backtest run not written: " + r.error());
    return tx->commit();
}

// Monte Carlo of the run with `key`, kept with it as the run screen keeps its own.
DemoStep add_monte_carlo(DemoContext& ctx, const RunSpec& spec) {
    // Needs the run to be stored already. The outer test catches a failed query, the inner one a
    // key without a row.
    auto id =
        ctx.db.scalar("SELECT Id FROM backtest_run WHERE RunKey = ?", {std::string(spec.key)});
    if (!id || !*id) return std::unexpected("the demo run is missing");
    const auto run_id = std::get<std::int64_t>(**id);
    auto run = backtest::find_run(ctx.db, run_id);
    if (!run || !*run) return std::unexpected("the demo run cannot be read");
    // The trades come from the stored record, whose list is named "Deals", and not from the
    // generated document, which spells it "deals". An absent list gives an empty set of trades.
    const auto& results = (**run)["results"].as_object();
    const auto* deals = results.if_contains("Deals");
    const auto trades = deals && deals->is_array()
                            ? backtest::closed_trade_results(deals->get_array())
                            : std::vector<double>{};
    // The seed is the backtest area's default and not a draw from the demo generator, so this step
    // leaves the numbers add_walk_forward draws next unchanged.
    backtest::McRequest request{.n_sims = 1000,
                                .method = backtest::McMethod::Shuffle,
                                .ruin_drawdown = 0.5,
                                .seed = backtest::kDefaultSeed,
                                .threads = 1};
    auto mc = backtest::run_monte_carlo(trades, spec.deposit, request);
    if (!mc) return std::unexpected("Monte Carlo failed: " + mc.error());
    return backtest::store_monte_carlo(ctx.db, run_id, backtest::to_json(*mc));
}

// at() throws when a key is absent, so these names must match the summary that run_document
// writes.
json::object figures(const json::object& doc) {
    const auto& sum = doc.at("summary").as_object();
    return {{"netProfit", sum.at("netProfit")},
            {"profitFactor", sum.at("profitFactor")},
            {"maxDrawdown", sum.at("maxDrawdown")},
            {"sharpe", sum.at("sharpe")}};
}

std::string tester_day(std::chrono::sys_seconds t) {
    return fmt::format("{:%Y.%m.%d}", t);
}

// A walk-forward study of the breakout strategy: three segments of six months in sample and two
// out of it; the out-of-sample runs are stored as runs of the study, the study as a document.
DemoStep add_walk_forward(DemoContext& ctx, DemoRandom& rnd) {
    using namespace std::chrono;
    // Written into each out-of-sample run and into the study; the two must agree for the runs to
    // belong to it.
    constexpr std::string_view kWfId = "demo-wf-us100";
    constexpr int kSegments = 3;
    const RunSpec& base = kRuns[0];
    const sys_seconds end = sys_seconds(ctx.options.today - days(30));
    // Six months in sample plus two for each of three segments make 12 blocks, so the study starts
    // 360 days before its end.
    const sys_seconds first = end - days(30 * (6 + 2 * kSegments));
    json::array segments;
    json::array bars_values, risk_values;
    int profitable = 0;
    double is_net = 0, oos_net = 0;
    for (int i = 0; i < kSegments; ++i) {
        // Windows slide by 60 days, the out-of-sample length, so the out-of-sample parts join
        // without gap or overlap: days 180 to 240, 240 to 300 and 300 to 360. The in-sample parts
        // overlap by 120 days.
        const sys_seconds is_from = first + days(60 * i);
        const sys_seconds is_to = is_from + days(180);
        const sys_seconds oos_to = is_to + days(60);
        const std::string key = fmt::format("demo-US100-H4-wf-{}", i + 1);
        RunSpec is_spec = base;
        is_spec.trades = 28;
        // Only the figures of this document are used. It still bears the key of the base run and
        // is not stored.
        const auto is_doc = run_document(is_spec, rnd, is_from, is_to);
        RunSpec oos_spec = base;
        // The spec only views the string, so key has to outlive the run_document call below.
        oos_spec.key = key;
        oos_spec.trades = 10;
        oos_spec.win_rate = 0.5;
        auto oos_doc = run_document(oos_spec, rnd, is_to, oos_to);
        oos_doc["runName"] = fmt::format("us100 wf oos {}", i + 1);
        oos_doc["walkForward"] =
            json::object{{"id", kWfId}, {"segmentKind", "OOS"}, {"segmentIndex", i + 1}};
        auto run = read_run(oos_doc);
        if (!run) return std::unexpected(run.error());
        if (auto r = store_run(ctx, *run); !r) return r;
        // The run had to be stored first, because the segment refers to it by its row id.
        auto id = ctx.db.scalar("SELECT Id FROM backtest_run WHERE RunKey = ?", {key});
        if (!id || !*id) return std::unexpected("the walk-forward run is missing");
        // Gives an even number from 16 to 24; the risk below is 0.25, 0.5 or 0.75. Both are only
        // reported and have no effect on the generated trades.
        const int bars = 16 + 2 * rnd.pick(0, 4);
        const double risk = 0.25 * rnd.pick(1, 3);
        bars_values.push_back(bars);
        risk_values.push_back(risk);
        const auto oos = figures(oos_doc);
        const double net = oos.at("netProfit").to_number<double>();
        profitable += net > 0;
        oos_net += net;
        is_net += figures(is_doc).at("netProfit").to_number<double>();
        segments.push_back(
            json::object{{"index", i + 1},
                         {"isFrom", tester_day(is_from)},
                         {"isTo", tester_day(is_to)},
                         {"oosFrom", tester_day(is_to)},
                         {"oosTo", tester_day(oos_to)},
                         {"is", figures(is_doc)},
                         {"oos", oos},
                         {"chosenParams", {{"BreakoutBars", bars}, {"RiskPercent", risk}}},
                         {"oosRunId", std::get<std::int64_t>(**id)},
                         {"error", nullptr}});
    }
    // Spread of one parameter over the segments, with the variance divided by n and not n - 1. For
    // 16, 20 and 24 the mean is 20, the deviation 3.266 and cv 0.163. A mean of zero gives a null
    // cv. to_number accepts the integer bars as well as the fractional risks.
    auto stability = [](std::string_view name, const json::array& values) {
        double mean = 0, var = 0;
        for (const auto& v : values) mean += v.to_number<double>() / values.size();
        for (const auto& v : values)
            var += std::pow(v.to_number<double>() - mean, 2) / values.size();
        const double sd = std::sqrt(var);
        return json::object{{"name", name},
                            {"mean", std::round(mean * 1000) / 1000},
                            {"stdDev", std::round(sd * 1000) / 1000},
                            {"cv", mean != 0 ? json::value(std::round(sd / mean * 1000) / 1000)
                                             : json::value(nullptr)},
                            {"values", values}};
    };
    // In-sample profit is per six months, out-of-sample per two: compare them per month.
    const double efficiency = is_net > 0 ? (oos_net / 2) / (is_net / 6) : 0;
    // An in-sample sum of 9,000 and an out-of-sample sum of 1,800 give 900 / 1,500, an efficiency
    // of 0.6. The segments are copied, not moved, because both plan and summary hold them.
    json::object study{
        {"kind", "walkforward"},
        {"wfId", kWfId},
        {"status", "Completed"},
        {"progress", 1.0},
        {"message", fmt::format("{} segments", kSegments)},
        {"symbol", base.symbol},
        {"plan", segments},
        {"summary",
         {{"segments", segments},
          {"walkForwardEfficiency", std::round(efficiency * 1000) / 1000},
          {"profitableOosShare", static_cast<double>(profitable) / kSegments},
          {"Deposit", base.deposit},
          {"parameterStability",
           {stability("BreakoutBars", bars_values), stability("RiskPercent", risk_values)}}}},
    };
    auto parsed = backtest::parse_run_document(json::serialize(study));
    if (!parsed) return std::unexpected("demo study not read: " + parsed.error());
    auto* record = std::get_if<backtest::StudyRecord>(&*parsed);
    if (!record) return std::unexpected("demo study not read as a study");
    auto tx = vault::Transaction::begin(ctx.db);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = backtest::upsert_study(ctx.db, *record, ctx.now); !r)
        return std::unexpected("walk-forward study not written: " + r.error());
    return tx->commit();
}

}  // namespace

// One generator runs through the whole area, so the order of the steps is part of the result. The
// Monte Carlo step has to follow the loop, since it reads its run back from the database.
DemoStep add_backtests(DemoContext& ctx) {
    auto rnd = random_for(ctx.options.seed, Stream::Backtests);
    for (const auto& spec : kRuns) {
        const auto [begin, end] = period(spec, ctx.options.today);
        auto run = read_run(run_document(spec, rnd, begin, end));
        if (!run) return std::unexpected(run.error());
        if (auto r = store_run(ctx, *run); !r) return r;
    }
    if (auto r = add_monte_carlo(ctx, kRuns[1]); !r) return r;
    return add_walk_forward(ctx, rnd);
}

}  // namespace brevant::engine::demo
