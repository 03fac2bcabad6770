#include "demo/demo_vault.hpp"

#include <fmt/format.h>

#include "demo/demo_areas.hpp"
#include "vault/records.hpp"

namespace brevant::engine::demo {

std::expected<void, std::string> make_demo_vault(vault::Database& db, const DemoOptions& options) {
    DemoContext ctx{.db = db,
                    .options = options,
                    .now = spending::format_day(options.today) + "T12:00:00Z",
                    .accounts = {}};
    // Prices first, then the reference records whose rates follow them, then the ledger and the
    // imports that book on their accounts and rates, then the balances those bookings leave.
    for (auto step : {&add_prices, &add_reference_records, &add_ledger, &add_statement_imports,
                      &add_household_balances, &add_trading_history, &add_portfolio, &add_backtests,
                      &add_events, &add_bots})
        if (auto r = step(ctx); !r) return r;
    return {};
}

bool is_demo_vault(vault::Database& db) {
    const auto flag = vault::find_setting(db, kDemoFlagKey);
    return flag && *flag && **flag == "1";
}

}  // namespace brevant::engine::demo
