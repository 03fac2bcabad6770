/*
 * Carries spot balances from the exchange's answers into the vault. exchange_holdings turns
 * accounts and tickers into priced holdings without touching the database;
 * synchronize_exchange_coins then reads the vault's symbols and coins, plans the changes from them
 * and writes the plan as its last database step. A failed read therefore returns before anything
 * is written.
 */
#include "exchange/portfolio_sync.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <cctype>

#include "exchange/kucoin_answers.hpp"
#include "portfolio/volume_sync_store.hpp"

namespace brevant::engine::exchange {

namespace json = boost::json;

namespace {

constexpr std::string_view kQuoteCurrency = "USDT";

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::vector<portfolio::ExchangeHolding> exchange_holdings(const json::value& accounts,
                                                          const json::value& tickers) {
    // Looked up by currency for each holding below.
    const auto quotes = usdt_quotes(tickers);
    std::vector<portfolio::ExchangeHolding> out;
    for (const auto& row : spot_holding_rows(accounts)) {
        const auto& r = row.get_object();
        // Upper case lets the currency match both the USDT constant and the quote keys. The price
        // starts empty and stays so when no quote is found.
        portfolio::ExchangeHolding h{.currency = upper(r.at("Symbol").get_string()),
                                     .volume = std::string(r.at("Lots").get_string()),
                                     .price = {}};
        if (h.currency == kQuoteCurrency)
            h.price = "1";
        else if (const auto q = quotes.find(h.currency); q != quotes.end())
            h.price = q->second.last.text();
        out.push_back(std::move(h));
    }
    return out;
}

std::expected<json::object, std::string> synchronize_exchange_coins(
    vault::Database& db, const std::vector<portfolio::ExchangeHolding>& holdings,
    const std::string& synced_at) {
    std::vector<std::string> currencies;
    for (const auto& h : holdings) currencies.push_back(h.currency);
    auto symbols = portfolio::symbols_for_currencies(db, currencies);
    if (!symbols) return std::unexpected(symbols.error());
    auto coins = portfolio::exchange_coins_by_symbol(db);
    if (!coins) return std::unexpected(coins.error());
    // The plan works on values already read and is given no database, so all changes wait for the
    // next call.
    const auto plan = portfolio::plan_volume_sync(holdings, *symbols, *coins);
    if (auto written = portfolio::apply_volume_sync(db, plan, synced_at); !written)
        return std::unexpected(written.error());

    // Each sentence goes with its code and parameters, so the screen shows it in the user's
    // language; the English text stays for callers that know no codes.
    json::array errors, error_notes;
    // An unmatched currency does not fail the run. It adds one entry to each array, so a sentence
    // and its note share the same index.
    for (const auto& c : plan.unmatched) {
        errors.push_back(json::string(fmt::format(
            "KuCoin holds {0}, but no coin in the vault stands for it: add a symbol for {0}.", c)));
        error_notes.push_back(json::object{{"Code", "portfolio.sync_unmatched"},
                                           {"Params", json::object{{"currency", c}}}});
    }
    // Updated and added coins both count as synchronised; unmatched ones do not. With 3 updates, 1
    // insert and 2 unmatched, Total is 4, Updated 3, Added 1 and Failed 2. The counts inside
    // Params are text, those at the top level numbers.
    const auto synced = plan.updates.size() + plan.inserts.size();
    return json::object{
        {"Message", fmt::format("{} exchange coins synchronised, {} without a symbol.", synced,
                                plan.unmatched.size())},
        {"Code", "portfolio.sync_done"},
        {"Params", json::object{{"synced", std::to_string(synced)},
                                {"unmatched", std::to_string(plan.unmatched.size())}}},
        {"Total", synced},
        {"Updated", plan.updates.size()},
        {"Added", plan.inserts.size()},
        {"Failed", plan.unmatched.size()},
        {"Errors", std::move(errors)},
        {"ErrorNotes", std::move(error_notes)},
    };
}

}  // namespace brevant::engine::exchange
