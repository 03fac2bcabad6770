/*
 * Reads portfolio coins, daily closes and the rebalancing settings from the vault, and writes the
 * settings back. Coins come from one joined query that also picks a dollar rate for each. Price
 * history is found in two steps: symbols_of_coin turns a coin name into candidate symbol names in
 * order of preference, and load_daily_closes takes the first candidate with stored bars. The
 * settings live as one JSON document in a single named row. A database failure is returned as an
 * error text, while absent history or settings give an empty list or the defaults.
 */
#include "portfolio/portfolio_store.hpp"

#include <boost/json.hpp>

#include "forecast/bar_store.hpp"

namespace brevant::engine::portfolio {

namespace json = boost::json;

namespace {

// A coin's rate is found by its currency code, or by its name where the code was left at its
// default.
constexpr std::string_view kCoinsSql = R"sql(
SELECT p.Id, p.Type, p.SymbolId, s.Name, s.NetworkType, s.MetaSymbolId, m.Name, m.C1, m.TypeId,
       p.AccountId, COALESCE(a.Description, ''), p.CurrentVolume, p.CurrentPrice, p.TargetPercent,
       p.WalletAddress, p.LastSync, p.Retired,
       COALESCE((SELECT r.Ratebid FROM rates r WHERE r.Retired = 0 AND upper(r.C1) IN (upper(m.C1), upper(m.Name))
                 AND upper(r.C2) IN ('USD', 'USDT', 'USDC') ORDER BY r.Lastupdate DESC LIMIT 1), ''),
       COALESCE((SELECT r.Lastupdate FROM rates r WHERE r.Retired = 0 AND upper(r.C1) IN (upper(m.C1), upper(m.Name))
                 AND upper(r.C2) IN ('USD', 'USDT', 'USDC') ORDER BY r.Lastupdate DESC LIMIT 1), '')
FROM portfolio p
JOIN symbol s ON s.Id = p.SymbolId
JOIN metasymbol m ON m.Id = s.MetaSymbolId
LEFT JOIN account a ON a.Id = p.AccountId
WHERE ?1 = 1 OR p.Retired = 0
ORDER BY m.Name, p.Id
)sql";

// Both load_settings and save_settings find the row by this name. Changing it would leave stored
// settings unread, and loading would quietly return the defaults.
constexpr std::string_view kSettingsName = "Rebalance";
// Enough daily closes for the longest interval and every window its z-score looks back over.
constexpr std::size_t kDailyClosesKept = kScoreWindows + 90 + 10;

}  // namespace

// With show_retired the bound value 1 makes the WHERE clause true for every row; with 0 only rows
// whose Retired is 0 pass. A row whose symbol or metasymbol is missing drops out through the inner
// joins, but one without an account stays, with an empty description.
std::expected<std::vector<CoinRow>, std::string> load_coins(vault::Database& db,
                                                            bool show_retired) {
    auto st = db.prepare(kCoinsSql);
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind({std::int64_t{show_retired ? 1 : 0}}); !b)
        return std::unexpected(b.error());
    std::vector<CoinRow> out;
    for (;;) {
        auto more = st->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        CoinRow c;
        // Columns are read by position, so these numbers must follow the order of the SELECT list;
        // a column added in the middle shifts all that come after it.
        c.id = st->column_int(0);
        c.type = static_cast<int>(st->column_int(1));
        c.symbol_id = st->column_int(2);
        c.symbol_name = st->column_text(3);
        c.network_type = static_cast<int>(st->column_int(4));
        c.meta_symbol_id = st->column_int(5);
        c.meta_symbol_name = st->column_text(6);
        c.meta_symbol_c1 = st->column_text(7);
        c.meta_symbol_typ = static_cast<int>(st->column_int(8));
        c.account_id = st->column_int(9);
        c.account_description = st->column_text(10);
        c.volume = st->column_text(11);
        c.own_price = st->column_text(12);
        c.target_percent = st->column_text(13);
        c.wallet_address = st->column_text(14);
        c.last_sync = st->column_text(15);
        c.retired = st->column_int(16) != 0;
        c.rate = st->column_text(17);
        c.rate_time = st->column_text(18);
        out.push_back(std::move(c));
    }
    return out;
}

// Names are tried in the order given and bars of different symbols are never mixed. A failed read
// stops the search at once, while a name without bars just passes on to the next. When none has
// history the result is an empty list, not an error.
std::expected<std::vector<DailyClose>, std::string> load_daily_closes(
    vault::Database& db, const std::vector<std::string>& symbol_names) {
    const auto day = forecast::parse_timeframe("D1");
    for (const auto& name : symbol_names) {
        forecast::HistoryQuery q;
        q.symbol = name;
        q.timeframe = *day;
        q.limit = kDailyClosesKept;
        q.include_incomplete = true;
        auto h = forecast::load_history(db, q);
        if (!h) return std::unexpected(h.error());
        if (h->bars.empty()) continue;
        std::vector<DailyClose> out;
        out.reserve(h->bars.size());
        for (const auto& b : h->bars) out.push_back({b.time, b.close});
        return out;
    }
    return std::vector<DailyClose>{};
}

std::expected<std::vector<std::string>, std::string> symbols_of_coin(vault::Database& db,
                                                                     const std::string& coin) {
    auto names = db.texts(
        "SELECT s.Name FROM symbol s JOIN metasymbol m ON m.Id = s.MetaSymbolId "
        "WHERE upper(m.Name) = upper(?1) OR upper(s.Name) = upper(?1) ORDER BY s.Retired, s.Id",
        {coin});
    if (!names) return std::unexpected(names.error());
    // The coin name itself goes first, so history stored directly under it wins over that of its
    // symbols, of which the retired ones come last. A symbol named exactly like the coin appears
    // twice, which costs at most a second lookup.
    names->insert(names->begin(), coin);
    return names;
}

std::expected<RebalanceSettings, std::string> load_settings(vault::Database& db) {
    auto v = db.scalar("SELECT Value FROM portfolio_settings WHERE Name = ?1",
                       {std::string(kSettingsName)});
    if (!v) return std::unexpected(v.error());
    // No row, or a value that is not text, means nothing usable was saved, so the defaults apply.
    // Only a failed query is reported as an error.
    if (!*v || !std::holds_alternative<std::string>(**v)) return RebalanceSettings{};
    boost::system::error_code ec;
    auto doc = json::parse(std::get<std::string>(**v), ec);
    // Stored by us after validation; anything unreadable falls back to the defaults.
    if (ec || !doc.is_object()) return RebalanceSettings{};
    auto s = settings_from_json(doc.as_object(), RebalanceSettings{});
    return s ? *s : RebalanceSettings{};
}

// Nothing is validated here. A document that settings_from_json rejects would still be written,
// and the next load would then return the defaults.
std::expected<void, std::string> save_settings(vault::Database& db, const RebalanceSettings& s) {
    json::object doc = to_json(s);
    // Decimal settings are stored as their exact text.
    doc["GoldStableWeight"] = s.gold_stable_weight;
    doc["MinOrderUsd"] = s.min_order_usd;
    // The upsert replaces the whole document, so a caller changing one setting must pass the
    // others with their current values.
    return db.run(
        "INSERT INTO portfolio_settings (Name, Value) VALUES (?1, ?2) "
        "ON CONFLICT (Name) DO UPDATE SET Value = excluded.Value",
        {std::string(kSettingsName), json::serialize(doc)});
}

}  // namespace brevant::engine::portfolio
