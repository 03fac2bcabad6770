/*
 * Supplies the two lookups the sync plan is built from and writes the finished plan back. Symbols
 * are resolved first, then the kept coins are read, and the plan made from both goes to the
 * writer. The reads run outside the writer's transaction.
 */
#include "portfolio/volume_sync_store.hpp"

namespace brevant::engine::portfolio {

namespace {

// The first sort key outranks the name match. For BTC, a symbol that matches only by coin name but
// already has a live exchange coin beats an unused "BTC-USDT", so the sync goes on using the coin
// it has. The CASE ranks the rest, and the lowest Id breaks ties. Only the column side is
// upper-cased, so the currency must arrive in upper case.
constexpr std::string_view kSymbolSql = R"sql(
SELECT s.Id FROM symbol s JOIN metasymbol m ON m.Id = s.MetaSymbolId
WHERE s.Retired = 0 AND m.Retired = 0
  AND (upper(s.Name) IN (?1, ?1 || '-USDT', ?1 || 'USDT') OR upper(m.C1) = ?1 OR upper(m.Name) = ?1)
ORDER BY EXISTS (SELECT 1 FROM portfolio p WHERE p.SymbolId = s.Id AND p.Type = 1 AND p.Retired = 0) DESC,
         CASE WHEN upper(s.Name) = ?1 || '-USDT' THEN 0 WHEN upper(s.Name) = ?1 THEN 1
              WHEN upper(s.Name) = ?1 || 'USDT' THEN 2 WHEN upper(m.C1) = ?1 THEN 3 ELSE 4 END,
         s.Id
LIMIT 1
)sql";

constexpr std::string_view kExchangeCoinsSql =
    "SELECT SymbolId, Id FROM portfolio WHERE Type = 1 AND Retired = 0 ORDER BY Id";

}  // namespace

std::expected<std::map<std::string, std::int64_t>, std::string> symbols_for_currencies(
    vault::Database& db, const std::vector<std::string>& currencies) {
    std::map<std::string, std::int64_t> out;
    for (const auto& c : currencies) {
        auto id = db.scalar(kSymbolSql, {c});
        if (!id) return std::unexpected(id.error());
        // No row, or a value that is not an integer, leaves the currency out of the map, and the
        // plan then reports it as unmatched.
        if (*id && std::holds_alternative<std::int64_t>(**id))
            out[c] = std::get<std::int64_t>(**id);
    }
    return out;
}

std::expected<ExchangeCoins, std::string> exchange_coins_by_symbol(vault::Database& db) {
    auto st = db.prepare(kExchangeCoinsSql);
    if (!st) return std::unexpected(st.error());
    ExchangeCoins out;
    for (;;) {
        auto more = st->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // Rows arrive by Id, so each symbol's list starts with its lowest one, which the plan
        // treats as the oldest.
        out[st->column_int(0)].push_back(st->column_int(1));
    }
    return out;
}

std::expected<void, std::string> apply_volume_sync(vault::Database& db, const VolumeSyncPlan& plan,
                                                   const std::string& synced_at) {
    // Every early return below leaves before the commit, so a failed statement never reaches it.
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    for (const auto& u : plan.updates)
        if (auto r =
                db.run("UPDATE portfolio SET CurrentVolume = ?1, CurrentPrice = ?2, LastSync = ?3 "
                       "WHERE Id = ?4",
                       {u.volume, u.price, synced_at, u.coin_id});
            !r)
            return std::unexpected(r.error());
    for (const auto& i : plan.inserts)
        if (auto r = db.run(
                "INSERT INTO portfolio (Type, SymbolId, CurrentVolume, CurrentPrice, LastSync) "
                "VALUES (?1, ?2, ?3, ?4, ?5)",
                {std::int64_t{kExchangeCoinType}, i.symbol_id, i.volume, i.price, synced_at});
            !r)
            return std::unexpected(r.error());
    return tx->commit();
}

}  // namespace brevant::engine::portfolio
