// A crypto portfolio kept without exchange keys: coins typed in by hand on an exchange account and
// two cold-wallet addresses, on coins whose daily closes the price history holds, so the grouping,
// the 24-hour movement and the z-scores all have something to show.
#include <fmt/format.h>

#include <boost/json.hpp>

#include "demo/demo_areas.hpp"
#include "entities/entity_store.hpp"
#include "entities/entity_types.hpp"

namespace brevant::engine::demo {

namespace json = boost::json;

namespace {

std::expected<std::int64_t, std::string> add(DemoContext& ctx, int type, const json::object& body) {
    const auto* table = entities::find_entity(type);
    if (!table) return std::unexpected(fmt::format("no record kind {}", type));
    auto id = entities::insert_record(ctx.db, *table, body, ctx.now);
    if (!id)
        return std::unexpected(fmt::format("{} not written: {}", table->label, id.error().message));
    return *id;
}

struct Coin {
    std::string_view name, description, symbol;
};

// The symbols' daily closes come from the price history (demo_prices.cpp).
constexpr Coin kCoins[] = {
    {"BTC", "Bitcoin", "BTCUSDT"},
    {"ETH", "Ether", "ETHUSDT"},
    {"SOL", "Solana", "SOLUSDT"},
    {"USDT", "Tether USD", "USDT"},
};

struct Holding {
    std::size_t coin;  // index into kCoins
    int type;          // 0 kept by hand, 2 cold wallet
    bool cold;         // on the cold-storage account
    std::string_view volume, price, target, address;
};

// Addresses of the published test mnemonic ("abandon … about"): they belong to nobody's funds.
constexpr Holding kHoldings[] = {
    {0, 0, false, "0.35", "", "25", ""},
    {1, 0, false, "4.2", "", "20", ""},
    {2, 0, false, "60", "148.20", "10", ""},
    {3, 0, false, "2500", "1", "15", ""},
    {0, 2, true, "0.8", "", "20", "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu"},
    {1, 2, true, "1.5", "", "10", "0x9858EfFD232B4033E47d90003D41EC34EcaEda94"},
};

}  // namespace

DemoStep add_portfolio(DemoContext& ctx) {
    auto wallet = add(ctx, entities::kWallet, {{"Name", "Crypto"}, {"Shortname", "crypto"}});
    if (!wallet) return std::unexpected(wallet.error());
    std::int64_t accounts[2] = {};
    for (int i = 0; i < 2; ++i) {
        auto id = add(ctx, entities::kAccount,
                      {{"WalletId", *wallet},
                       {"Description", i == 0 ? "Exchange (kept by hand)" : "Cold storage"},
                       {"CurrencyId", 1},
                       {"Typ", 3}});
        if (!id) return std::unexpected(id.error());
        accounts[i] = *id;
    }
    std::int64_t symbols[std::size(kCoins)] = {};
    for (std::size_t c = 0; c < std::size(kCoins); ++c) {
        const auto& coin = kCoins[c];
        auto meta = add(ctx, entities::kMetaSymbol,
                        {{"Name", coin.name},
                         {"Description", coin.description},
                         {"C1", coin.name},
                         {"C2", "USDT"},
                         {"Typ", 4}});
        if (!meta) return std::unexpected(meta.error());
        auto symbol = add(
            ctx, entities::kSymbol,
            {{"MetasymbolId", *meta}, {"Name", coin.symbol}, {"Description", coin.description}});
        if (!symbol) return std::unexpected(symbol.error());
        symbols[c] = *symbol;
    }
    for (const auto& h : kHoldings) {
        json::object body{{"Type", h.type},
                          {"SymbolId", symbols[h.coin]},
                          {"AccountId", accounts[h.cold ? 1 : 0]},
                          {"CurrentVolume", h.volume},
                          {"TargetPercent", h.target}};
        if (!h.price.empty()) body["CurrentPrice"] = h.price;
        if (!h.address.empty()) body["WalletAddress"] = h.address;
        if (auto r = add(ctx, entities::kPortfolio, body); !r) return std::unexpected(r.error());
    }
    return {};
}

}  // namespace brevant::engine::demo
