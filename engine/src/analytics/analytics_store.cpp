/*
 * Runs the vault queries behind the analytics series and currency lists and turns their rows into
 * typed values. The two money loaders first read the active rates, then convert each row to the
 * reporting currency while stepping through the result; a currency that cannot be converted is
 * noted once by name and its rows are left out. The two currency loaders convert nothing. In all
 * of them a failed statement, bind or step ends the load with the database's error text in place
 * of a result.
 */
#include "analytics/analytics_store.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "wallets/valuation.hpp"

namespace brevant::engine::analytics {

namespace {

// Read once at the start of a load, so that all rows of that load are converted with the same set
// of rates. Retired rates take no part.
std::expected<std::vector<wallets::Rate>, std::string> active_rates(vault::Database& db) {
    auto stmt = db.reuse("SELECT C1, C2, Ratebid, Rateask FROM rates WHERE Retired = 0");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<wallets::Rate> out;
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        out.push_back({(*stmt)->column_text(0), (*stmt)->column_text(1),
                       Decimal::parse((*stmt)->column_text(2)),
                       Decimal::parse((*stmt)->column_text(3))});
    }
    return out;
}

}  // namespace

std::expected<LoadedStates, std::string> load_states(vault::Database& db, const StateQuery& q) {
    auto rates = active_rates(db);
    if (!rates) return std::unexpected(rates.error());
    // The day is the first ten characters of the stored timestamp; the opening state of each
    // account is its latest one before the range.
    auto stmt = db.reuse(
        "SELECT s.AccountId, a.Typ, c.Name, s.Date, s.Balance FROM account_state s JOIN account a "
        "ON a.Id = s.AccountId JOIN currency c ON c.Id = a.CurrencyId WHERE a.Retired = 0 AND "
        "(?3 = 0 OR a.WalletId = ?3) AND substr(s.Date, 1, 10) <= ?2 AND (substr(s.Date, 1, 10) "
        ">= ?1 OR s.Id = (SELECT s2.Id FROM account_state s2 WHERE s2.AccountId = s.AccountId AND "
        "substr(s2.Date, 1, 10) < ?1 ORDER BY s2.Date DESC, s2.Id DESC LIMIT 1)) ORDER BY "
        "substr(s.Date, 1, 10), s.Date, s.Id");
    if (!stmt) return std::unexpected(stmt.error());
    // ?1 and ?2 are compared as text with the first ten characters of the stored date. That works
    // because day_text pads to YYYY-MM-DD, where text order is day order. A wallet id of 0 in ?3
    // switches the wallet condition off.
    if (auto b = (*stmt)->bind({day_text(q.first), day_text(q.last), q.wallet_id}); !b)
        return std::unexpected(b.error());
    LoadedStates out;
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto day = parse_day((*stmt)->column_text(3));
        auto balance = Decimal::parse((*stmt)->column_text(4));
        if (!day || !balance) continue;  // a state no one could have meant as a balance
        const std::string currency = (*stmt)->column_text(2);
        auto usd = wallets::to_reporting(*balance, currency, *rates);
        if (!usd) {
            // Many states can share one currency, so its name is looked up before it is added and
            // appears once in the list.
            if (std::ranges::find(out.unconverted, currency) == out.unconverted.end())
                out.unconverted.push_back(currency);
            continue;
        }
        // An opening state keeps its own earlier day: for a range from 2026-03-01, a last state of
        // 2026-02-20 comes back dated 2026-02-20. The series functions rely on the row order of
        // the query, so the states must be appended as they come.
        out.states.push_back(
            {(*stmt)->column_int(0), static_cast<int>((*stmt)->column_int(1)), *day, *usd});
    }
    return out;
}

std::expected<TradeResults, std::string> load_trade_results(vault::Database& db,
                                                            const StateQuery& q,
                                                            std::vector<std::string>& unconverted) {
    auto rates = active_rates(db);
    if (!rates) return std::unexpected(rates.error());
    TradeResults out;
    {
        // This set ignores the wallet, the range and the Retired flag: one deal of type 0 or 1 on
        // any day is enough. performance_series therefore leaves out such an account's balance
        // changes even in a range where it has no deals.
        auto stmt = db.reuse(
            "SELECT DISTINCT d.AccountId FROM trade_deal d JOIN account a ON a.Id = d.AccountId "
            "WHERE a.Typ = 1 AND d.Type IN (0, 1)");
        if (!stmt) return std::unexpected(stmt.error());
        for (;;) {
            auto more = (*stmt)->step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            out.accounts.insert((*stmt)->column_int(0));
        }
    }
    // Amounts are kept in millionths of the account's currency.
    auto stmt = db.reuse(
        "SELECT c.Name, substr(d.Time, 1, 10), SUM(d.Profit + d.Commission + d.Swap + d.Fee) FROM "
        "trade_deal d JOIN account a ON a.Id = d.AccountId JOIN currency c ON c.Id = a.CurrencyId "
        "WHERE a.Retired = 0 AND a.Typ = 1 AND d.Type IN (0, 1) AND (?3 = 0 OR a.WalletId = ?3) "
        "AND substr(d.Time, 1, 10) BETWEEN ?1 AND ?2 GROUP BY d.AccountId, substr(d.Time, 1, 10)");
    if (!stmt) return std::unexpected(stmt.error());
    // The parameters mean the same as in load_states, but here BETWEEN includes both end days and
    // nothing from before the range is read.
    if (auto b = (*stmt)->bind({day_text(q.first), day_text(q.last), q.wallet_id}); !b)
        return std::unexpected(b.error());
    const Decimal million = Decimal::from_int(1'000'000);
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto day = parse_day((*stmt)->column_text(1));
        if (!day) continue;
        const std::string currency = (*stmt)->column_text(0);
        // Turns the stored sum back into currency units: 2,500,000 millionths become 2.5.
        auto amount = Decimal::from_int((*stmt)->column_int(2)).divided(million, 6);
        // A failed division leaves `usd` empty and so takes the same path as a missing rate.
        auto usd = amount ? wallets::to_reporting(*amount, currency, *rates) : std::nullopt;
        if (!usd) {
            // The list belongs to the caller and is only added to, so names already in it stay and
            // are not repeated.
            if (std::ranges::find(unconverted, currency) == unconverted.end())
                unconverted.push_back(currency);
            continue;
        }
        // The query groups by account and day, so one day can arrive in several rows. Each is
        // converted from its own currency before it is added to the day's sum.
        out.by_day[*day] = out.by_day[*day] + *usd;
    }
    return out;
}

}  // namespace brevant::engine::analytics

namespace brevant::engine::analytics {

// Retired currencies are returned as well, with their flag set, so the caller decides what to do
// with them.
std::expected<std::vector<CurrencyRow>, std::string> load_currencies(vault::Database& db) {
    auto stmt = db.reuse("SELECT Id, Name, Retired FROM currency ORDER BY Name");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<CurrencyRow> out;
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        out.push_back(
            {(*stmt)->column_int(0), (*stmt)->column_text(1), (*stmt)->column_int(2) != 0});
    }
    return out;
}

// The currency may stand on either side of the pair and in either letter case. A symbol is left
// out when it or its metasymbol is retired.
std::expected<std::vector<CurrencySymbol>, std::string> load_currency_symbols(
    vault::Database& db, const std::string& currency) {
    auto stmt = db.reuse(
        "SELECT s.Id, s.Name, m.Name, upper(m.C1), upper(m.C2) FROM symbol s JOIN metasymbol m ON "
        "m.Id = s.MetaSymbolId WHERE s.Retired = 0 AND m.Retired = 0 AND (upper(m.C1) = upper(?1) "
        "OR upper(m.C2) = upper(?1)) ORDER BY s.Name, s.Id");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = (*stmt)->bind({currency}); !b) return std::unexpected(b.error());
    std::vector<CurrencySymbol> out;
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        const auto c1 = (*stmt)->column_text(3);
        const auto c2 = (*stmt)->column_text(4);
        // The comparison is exact and relies on the query's upper(). For JPY, the pair USD/JPY
        // sets both quotes_usd and inverted; for EUR, EUR/USD sets quotes_usd alone and EUR/GBP
        // sets neither.
        const bool usd_first = c1 == wallets::kReportingCurrency;
        const bool usd_second = c2 == wallets::kReportingCurrency;
        out.push_back({(*stmt)->column_int(0), (*stmt)->column_text(1), (*stmt)->column_text(2),
                       usd_first || usd_second, usd_first});
    }
    return out;
}

}  // namespace brevant::engine::analytics
