/*
 * Serves the rebalancing plan, the market index gauge, the saving of suggested targets and the
 * stored strategy verdicts. For a plan, the index sources are read first, from a cache or over the
 * network, then the vault supplies coins, settings and daily closes, build_plan does the
 * calculation and plan_json shapes the answer. The plan and gauge routes share one RebalanceArea
 * and so one cache. An index that cannot be read leaves a gap in the answer, whereas a vault
 * failure ends the request with an error.
 */
#include "portfolio/rebalance_endpoints.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>

#include "contract/off_thread.hpp"
#include "entities/request_support.hpp"
#include "log/log.hpp"
#include "portfolio/coin_value.hpp"
#include "portfolio/portfolio_store.hpp"
#include "portfolio/rebalance_plan.hpp"
#include "portfolio/rebalance_store.hpp"
#include "portfolio/sentiment_index.hpp"
#include "settings/settings_store.hpp"

namespace brevant::engine::portfolio {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::string_view kBase = "/api/crypto/";
constexpr std::int64_t kDaySeconds = 86'400;

// The detailed error goes only to the log; the client gets a general message and a stable code.
Response read_failure(const std::string& error) {
    log::error("[Portfolio] The vault could not be read: {}", error);
    return server::problem(status::internal_server_error, "The vault could not be read.",
                           "vault.read_failed");
}

// A private certificate authority for index sources signed by one (tests, proxies).
std::string ca_file() {
    const char* v = std::getenv("BREVANT_EXCHANGE_CA_FILE");
    return v ? std::string(v) : std::string();
}

// Zero or a negative time counts as "no time" and gives an empty text. Otherwise 86400 gives
// 1970-01-02T00:00:00Z.
std::string utc_text(std::int64_t seconds) {
    if (seconds <= 0) return {};
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                       std::chrono::sys_seconds{std::chrono::seconds{seconds}});
}

// Turns hundredths of a percent into a percent, so 1234 becomes 12.34. An unknown percentage
// becomes null, which a client can tell from a real 0.
json::value percent_json(std::optional<Hundredths> h) {
    if (!h) return nullptr;
    return static_cast<double>(*h) / 100.0;
}

// Money is sent as text, so a client that reads JSON numbers as floating point does not alter its
// digits.
json::value money_json(Units u) {
    return json::string(spending::format_money(u));
}

json::object note_json(const PlanNote& n) {
    json::object params;
    for (const auto& [k, v] : n.params) params[k] = v;
    return {{"Code", n.code}, {"Text", n.text}, {"Params", std::move(params)}};
}

// A price that does not parse is passed over, so a blank own price falls through to the rate. With
// neither usable, the price stays empty and the value unset, and later steps must treat that as
// unknown rather than as zero.
PlanCoin plan_coin(const CoinRow& r) {
    PlanCoin c;
    c.asset = r.meta_symbol_name;
    c.c1 = r.meta_symbol_c1;
    c.meta_typ = r.meta_symbol_typ;
    c.target_percent = r.target_percent;
    // The coin's own price first, else the newest rate of its currency.
    if (spending::parse_decimal(r.own_price))
        c.price = r.own_price;
    else if (spending::parse_decimal(r.rate))
        c.price = r.rate;
    if (!c.price.empty()) c.value = coin_value(r.volume, c.price);
    return c;
}

// The change of the last close from the close `days` before it, in hundredths of a percent.
std::optional<Hundredths> change_over(const std::vector<DailyClose>& closes, int days) {
    if (closes.empty()) return std::nullopt;
    const auto& last = closes.back();
    // This is the nearest close at or before the wanted day, so a gap in the history makes the
    // compared span longer than asked, never shorter.
    const auto then = close_at(closes, last.time - days * kDaySeconds);
    if (!then || then->close <= 0) return std::nullopt;
    // A rise from 200 to 201 gives 1 * 10000 / 200 = 50, which is 0.50 percent. The difference is
    // widened before multiplying because in 64 bits the product would overflow once the difference
    // passes about 9.2e14 units.
    return static_cast<Hundredths>(spending::divide_half_even(
        static_cast<__int128>(last.close - then->close) * 10'000, then->close));
}

// Each alt's lead over BTC across the outperform days, from the stored daily closes.
std::expected<std::map<std::string, Hundredths>, std::string> outperformance(
    vault::Database& db, const std::vector<PlanCoin>& coins, int days) {
    std::map<std::string, Hundredths> out;
    // Keeps two outcomes apart: an error when the vault cannot be read, and an empty optional when
    // the coin has too little history to measure.
    auto change_of =
        [&](const std::string& coin) -> std::expected<std::optional<Hundredths>, std::string> {
        auto names = symbols_of_coin(db, coin);
        if (!names) return std::unexpected(names.error());
        auto closes = load_daily_closes(db, *names);
        if (!closes) return std::unexpected(closes.error());
        return change_over(*closes, days);
    };
    auto btc = change_of("BTC");
    if (!btc) return std::unexpected(btc.error());
    // Without a BTC change there is nothing to compare with, so the map stays empty and no alt
    // gets a lead.
    if (!*btc) return out;
    for (const auto& c : coins) {
        // An asset held in several rows is measured once, since the result depends only on its
        // name.
        if (tier_of(c) != "Alt" || out.contains(c.asset)) continue;
        auto change = change_of(c.asset);
        if (!change) return std::unexpected(change.error());
        // The lead is a plain difference in hundredths of a percent: an alt up 12.00 percent
        // against BTC up 5.00 gives 1200 - 500 = 700. An alt without enough history gets no entry,
        // which is not the same as a lead of 0.
        if (*change) out[c.asset] = **change - **btc;
    }
    return out;
}

json::object plan_json(const Plan& p, const RebalanceSettings& settings) {
    const auto& c = p.context;
    // Each warning is sent twice, as bare text and as a note with code and parameters. Both arrays
    // are filled in the same loop, so equal positions mean the same warning.
    json::array warnings, notes, rows;
    for (const auto& w : p.warnings) {
        warnings.push_back(json::string(w.text));
        notes.push_back(note_json(w));
    }
    for (const auto& r : p.rows) {
        json::object o;
        o["Asset"] = r.asset;
        o["Tier"] = r.tier;
        o["CurrentValue"] = money_json(r.current);
        o["HoldPercent"] = percent_json(r.hold);
        o["TargetValue"] = money_json(r.target);
        o["TargetPercent"] = percent_json(r.target_percent);
        o["SuggestedTargetPercent"] = percent_json(r.suggested_target);
        o["Amount"] = money_json(r.amount);
        o["EstUnits"] = r.est_units ? json::value(json::string(*r.est_units)) : nullptr;
        o["Recommend"] = r.recommend;
        o["Advisory"] = r.advisory;
        o["Positions"] = r.positions;
        o["PositionsKnown"] = r.positions_known;
        o["IsReserve"] = r.is_reserve;
        rows.push_back(std::move(o));
    }
    // Unknown averages and an unknown season become null, but unknown times become empty texts,
    // because utc_text returns a string. The gold weight is counted in twentieths, so 13 is sent
    // as 0.65.
    json::object context{
        {"FearGreedAvg", percent_json(c.fear_greed_avg)},
        {"FearGreedAsOf", utc_text(c.fear_greed_as_of)},
        {"FearGreedSource", c.fear_greed_source},
        {"AltSeasonAvg", percent_json(c.alt_season_avg)},
        {"AltSeasonAsOf", utc_text(c.alt_season_as_of)},
        {"AltSeasonSource", c.alt_season_source},
        {"Season", c.season.empty() ? json::value(nullptr) : json::value(json::string(c.season))},
        {"StableCurrentPct", percent_json(c.stable_current)},
        {"StablePlannedPct", percent_json(c.stable_planned)},
        {"StableTargetPct", percent_json(c.stable_target)},
        {"ReserveBand", c.reserve_band},
        {"GoldStableWeight", static_cast<double>(c.gold_weight_twentieths) / 20.0},
        {"GoldStableWeightMode", c.gold_weight_auto ? "Auto" : "Manual"},
    };
    return {{"TotalValue", money_json(p.total)}, {"RiskSleeveValue", money_json(p.risk_sleeve)},
            {"Summary", p.summary.text},         {"SummaryNote", note_json(p.summary)},
            {"Warnings", std::move(warnings)},   {"WarningNotes", std::move(notes)},
            {"Settings", to_json(settings)},     {"MarketContext", std::move(context)},
            {"Rows", std::move(rows)},           {"Hedge", nullptr}};
}

// Missing and empty optional texts both become null, so a client has one case to check.
json::object verdict_json(const StrategyVerdict& v) {
    auto text_or_null = [](const std::optional<std::string>& t) -> json::value {
        if (!t || t->empty()) return nullptr;
        return json::string(*t);
    };
    // The edge stays null unless parse_decimal accepts the text, because std::stod throws on text
    // that holds no number.
    json::value edge = nullptr;
    if (v.edge)
        if (const auto d = spending::parse_decimal(*v.edge))
            edge = std::stod(*v.edge);  // a display figure; the exact text stays in the vault
    return {{"MetaSymbol", v.meta_symbol},
            {"Strategy", v.strategy},
            {"Timeframe", v.timeframe},
            {"Status", v.status},
            {"Direction", text_or_null(v.direction)},
            {"Edge", edge},
            {"Symbol", v.symbol},
            {"OrdersCount", v.orders},
            {"Entry", text_or_null(v.entry)},
            {"SL", text_or_null(v.sl)},
            {"TP", text_or_null(v.tp)},
            {"Summary", v.summary},
            {"UpdatedAt", v.updated_at}};
}

// Owns the index readings kept between requests; lives as long as the routes.
class RebalanceArea {
  public:
    explicit RebalanceArea(Services& s) : s_(s) {}

    // Runs in two stages with the vault opened separately for each: first the source addresses and
    // the slow index readings, then everything that must come from one and the same vault.
    awaitable<Response> plan(Request&) {
        std::string fg_base, alt_base;
        {
            // The inner scope lets go of the vault before the first co_await, so it is not held
            // open while a remote source answers.
            auto db = entities::open_db(s_);
            if (!db) co_return db.error();
            fg_base = settings::effective_value(**db, kFearGreedUrlKey).value_or("");
            alt_base = settings::effective_value(**db, kAltSeasonUrlKey).value_or("");
        }
        PlanInput input;
        std::vector<PlanNote> source_notes;
        // A missing fear-and-greed source is passed over silently, while a missing alt-season
        // source adds a note.
        if (!fg_base.empty())
            input.fear_greed = co_await reading(IndexKind::FearGreed, fg_base, source_notes);
        if (!alt_base.empty())
            input.alt_season = co_await reading(IndexKind::AltSeason, alt_base, source_notes);
        else
            source_notes.push_back(
                {"portfolio.plan_no_alt_source",
                 "No alt-season source is set in Settings, so the season is unknown and nothing "
                 "is rotated.",
                 {}});

        // Opened again after the sources answered: the vault may have been switched meanwhile.
        auto db = entities::open_db(s_);
        if (!db) co_return db.error();
        auto rows = load_coins(**db, false);
        if (!rows) co_return read_failure(rows.error());
        auto settings = load_settings(**db);
        if (!settings) co_return read_failure(settings.error());
        input.settings = *settings;
        // Every row becomes its own PlanCoin, so an asset held in two places appears twice in the
        // input.
        for (const auto& r : *rows) input.coins.push_back(plan_coin(r));
        auto lead = outperformance(**db, input.coins, settings->outperform_days);
        if (!lead) co_return read_failure(lead.error());
        input.outperformance = std::move(*lead);

        auto plan = build_plan(input);
        // The source notes go in front, so the reader learns of missing inputs before the warnings
        // that build_plan derived without them.
        plan.warnings.insert(plan.warnings.begin(), source_notes.begin(), source_notes.end());
        co_return server::json_response(plan_json(plan, *settings));
    }

    // Freezes the present mix as the target: each eligible coin gets its current share of the
    // portfolio. Coins that already have a target, stable coins and coins without a value are left
    // untouched.
    Response apply_suggested_targets(vault::Database& db) {
        auto rows = load_coins(db, false);
        if (!rows) return read_failure(rows.error());
        std::vector<PlanCoin> coins;
        Units total = 0;
        for (const auto& r : *rows) {
            coins.push_back(plan_coin(r));
            // The total covers all valued coins, including those skipped below. The shares are
            // therefore parts of the whole portfolio and need not add up to 100 percent among the
            // saved ones.
            if (coins.back().value) total += *coins.back().value;
        }
        // Collected in a pass of its own because a target on one row speaks for the whole asset:
        // if any row of an asset has one, its other rows must not be given another, whatever their
        // order.
        std::set<std::string> targeted;
        for (const auto& c : coins)
            if (spending::parse_decimal(c.target_percent)) targeted.insert(c.asset);
        std::vector<std::pair<std::int64_t, std::string>> targets;
        // coins was filled in step with rows, so index i names the same holding in both. That is
        // how the row id, which PlanCoin is not given, is found again.
        for (std::size_t i = 0; i < coins.size(); ++i) {
            const auto& c = coins[i];
            // The check on total also guards the division below.
            if (targeted.contains(c.asset) || tier_of(c) == "Stable" || !c.value || total <= 0)
                continue;
            // A holding worth 250 in a portfolio of 2000 gives 250 * 10000 / 2000 = 1250, which is
            // 12.50 percent.
            const auto h =
                spending::divide_half_even(static_cast<__int128>(*c.value) * 10'000, total);
            targets.emplace_back((*rows)[i].id, percent_text(static_cast<Hundredths>(h)));
        }
        if (auto saved = save_target_percents(db, targets); !saved) {
            log::error("[Portfolio] The suggested targets could not be saved: {}", saved.error());
            return server::problem(status::internal_server_error, "The vault could not be written.",
                                   "vault.write_failed");
        }
        log::info("[Portfolio] Suggested targets saved for {} coins", targets.size());
        const auto n = std::to_string(targets.size());
        return server::json_response(json::object{
            {"Message", targets.empty() ? "Every asset already has a target."
                                        : fmt::format("Targets saved for {} coins.", n)},
            {"Code", targets.empty() ? "portfolio.targets_none" : "portfolio.targets_saved"},
            {"Params", json::object{{"count", n}}},
            {"Updated", targets.size()}});
    }

    // The newest value of each index, for the screen's gauge; null where no source is set or it
    // could not be read.
    awaitable<Response> market_indices(Request&) {
        std::string fg_base, alt_base;
        {
            auto db = entities::open_db(s_);
            if (!db) co_return db.error();
            fg_base = settings::effective_value(**db, kFearGreedUrlKey).value_or("");
            alt_base = settings::effective_value(**db, kAltSeasonUrlKey).value_or("");
        }
        // Needed only because reading reports failures through it. The notes are not sent from
        // here; a failed index simply shows as null, and the reason is in the log.
        std::vector<PlanNote> notes;
        std::optional<IndexInput> fg, alt;
        if (!fg_base.empty()) fg = co_await reading(IndexKind::FearGreed, fg_base, notes);
        if (!alt_base.empty()) alt = co_await reading(IndexKind::AltSeason, alt_base, notes);
        // The first value is the newest, the same order from which reading takes its as_of time.
        // Null keeps "no reading" apart from an index of 0.
        auto newest = [](const std::optional<IndexInput>& in) -> json::value {
            if (!in || in->values.empty()) return nullptr;
            return in->values.front();
        };
        co_return server::json_response(json::object{
            {"FearGreedIndex", newest(fg)},
            {"FearGreedAsOf", fg ? utc_text(fg->as_of) : std::string()},
            {"FearGreedSource", fg ? fg->source : std::string()},
            {"AltSeasonIndex", newest(alt)},
            {"AltSeasonAsOf", alt ? utc_text(alt->as_of) : std::string()},
        });
    }

  private:
    // Returns the cached series or fetches a new one. A failure is logged, added to notes and
    // returned as nullopt. It is not stored in the cache, so the next request tries the source
    // again.
    awaitable<std::optional<IndexInput>> reading(IndexKind kind, const std::string& base,
                                                 std::vector<PlanNote>& notes) {
        const auto url = index_url(kind, base, kIndexDays);
        // One instant serves both lookups and the store, so an entry's age counts from before the
        // fetch began.
        const auto now = std::chrono::steady_clock::now();
        const IndexSeries* series = cache_.find(url, now);
        if (!series) {
            // The job runs on another thread, so it owns copies of the address and the certificate
            // path and touches nothing of this object. The environment is read here, before the
            // job is handed over.
            auto job = [url, ca = ca_file()]() { return fetch_index(url, ca); };
            auto fetched = co_await off_thread(s_.pool, std::move(job));
            if (!fetched) {
                const std::string name =
                    kind == IndexKind::FearGreed ? "fear-and-greed" : "alt-season";
                log::warn("[Portfolio] The {} index could not be read from {}: {}", name, url,
                          fetched.error());
                notes.push_back(
                    {kind == IndexKind::FearGreed ? "portfolio.plan_fg_failed"
                                                  : "portfolio.plan_alt_failed",
                     fmt::format("The {} index could not be read ({}); the plan goes without it.",
                                 name, fetched.error()),
                     {{"reason", fetched.error()}}});
                co_return std::nullopt;
            }
            cache_.store(url, std::move(*fetched), now);
            // The fetched series has been moved into the cache, so it must be looked up again to
            // get a pointer to the stored one.
            series = cache_.find(url, now);
        }
        // The values are copied out, so the caller can keep them across later awaits without
        // depending on the cache entry.
        IndexInput in;
        in.as_of = series->points.front().time;
        in.source = series->source;
        for (const auto& p : series->points) in.values.push_back(p.value);
        co_return in;
    }

    // Held by reference, so the services must outlive the registered routes.
    Services& s_;
    // Keyed by the full address. Both index routes ask for kIndexDays, so a reading fetched for
    // the plan can also serve the gauge.
    IndexCache cache_;
};

}  // namespace

// The handlers share ownership of the area, which keeps it alive after this function returns.
// Registration stops at the first route the router refuses and returns that error; routes added
// before it are not taken back.
std::expected<void, std::string> register_rebalance_endpoints(server::Router& router, Services& s) {
    auto area = std::make_shared<RebalanceArea>(s);
    auto add = [&](verb method, std::string_view tail, server::Handler handler) {
        return router.add(method, std::string(kBase) + std::string(tail), server::Access::Token,
                          std::move(handler));
    };
    const auto verdicts = [](vault::Database& db, Request&) {
        auto found = load_strategy_verdicts(db);
        if (!found) return read_failure(found.error());
        json::array out;
        for (const auto& v : *found) out.push_back(verdict_json(v));
        return server::json_response(out);
    };
    const auto apply = [area](vault::Database& db, Request&) {
        return area->apply_suggested_targets(db);
    };
    // The plan and gauge routes are added directly because they open the vault themselves around
    // their awaits. The other two do all their work in one synchronous step and receive an open
    // vault from vault_handler.
    if (auto r = add(verb::get, "RebalancePlan", [area](Request& req) { return area->plan(req); });
        !r)
        return r;
    if (auto r = add(verb::get, "GetMarketIndices",
                     [area](Request& req) { return area->market_indices(req); });
        !r)
        return r;
    if (auto r = add(verb::post, "RebalanceApplySuggestedTargets",
                     entities::vault_handler(s, true, apply));
        !r)
        return r;
    return add(verb::get, "PortfolioStrategies", entities::vault_handler(s, false, verdicts));
}

}  // namespace brevant::engine::portfolio
