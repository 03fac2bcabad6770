#pragma once
// What the generator's area files share: the vault being filled, the day it is made for, and the
// records one area makes that another books against.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "demo/demo_vault.hpp"

namespace brevant::engine::demo {

// The household's accounts and the trading accounts, as the reference records made them.
struct DemoAccounts {
    std::int64_t checking_usd = 0;
    std::int64_t savings_usd = 0;
    std::int64_t card_eur = 0;
    std::vector<std::int64_t> trading;
};

struct DemoContext {
    vault::Database& db;
    const DemoOptions& options;
    std::string now;  // today at noon UTC: the time written where a record keeps its write time
    DemoAccounts accounts;
};

using DemoStep = std::expected<void, std::string>;

// People, settings, wallets with their accounts and balances, rates (from the price history),
// metasymbols with symbols and advisers, terminals, jobs. Fills `ctx.accounts`.
DemoStep add_reference_records(DemoContext& ctx);
// Two years of household bookings, recurring items, budgets and pending occurrences.
DemoStep add_ledger(DemoContext& ctx);
// Categorisation rules and two past statement imports into the checking account, the older one
// undone.
DemoStep add_statement_imports(DemoContext& ctx);
// Month-end balances of the household accounts from everything booked before.
DemoStep add_household_balances(DemoContext& ctx);
// A year of closed trades and today's open positions on the trading accounts.
DemoStep add_trading_history(DemoContext& ctx);
// Crypto coins kept by hand and in cold wallets, without exchange keys.
DemoStep add_portfolio(DemoContext& ctx);
// Strategy Tester runs, one with its Monte Carlo result.
DemoStep add_backtests(DemoContext& ctx);
// Daily and hourly price history for the forecast screen.
DemoStep add_prices(DemoContext& ctx);
// Event types and calendar events from six months back to two months ahead.
DemoStep add_events(DemoContext& ctx);
// Bots on the instruments with price history, with their scheduling switches.
DemoStep add_bots(DemoContext& ctx);

}  // namespace brevant::engine::demo
