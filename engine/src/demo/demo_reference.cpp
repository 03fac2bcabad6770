// People, settings, wallets, accounts with their balances, rates, metasymbols, symbols, advisers,
// terminals and jobs: the records the configuration screens list.
#include <fmt/format.h>

#include <array>
#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

#include "demo/demo_areas.hpp"
#include "demo/demo_random.hpp"
#include "entities/entity_store.hpp"
#include "entities/entity_types.hpp"
#include "vault/records.hpp"

namespace brevant::engine::demo {

namespace json = boost::json;
using spending::Day;

namespace {

// Looks up the table description for the record kind, inserts the body and returns the new id. The
// caller passes the time of writing, which lets the accounts be entered as of their opening day
// while other records use the current time of the run.
std::expected<std::int64_t, std::string> insert(DemoContext& ctx, int type,
                                                const json::object& body, const std::string& when) {
    const auto* table = entities::find_entity(type);
    if (!table) return std::unexpected(fmt::format("no record kind {}", type));
    auto id = entities::insert_record(ctx.db, *table, body, when);
    if (!id)
        return std::unexpected(fmt::format("{} not written: {}", table->label, id.error().message));
    return *id;
}

// Noon UTC stays on the same calendar day in zones from twelve hours behind to just under twelve
// hours ahead, so a dated record does not slip to a neighbouring day there.
std::string stamp(Day day) {
    return spending::format_day(day) + "T12:00:00Z";
}

// A decimal text with `decimals` places of a positive value.
std::string decimal_text(double value, int decimals) {
    // Fixed notation that keeps trailing zeros: 1.085 with five decimals becomes 1.08500.
    return fmt::format("{:.{}f}", value, decimals);
}

struct WalletSpec {
    std::string_view name, shortname;
};

struct TradingSpec {
    std::string_view description;
    // Written twice, as the account's Number and as the terminal's AccountNumber, so the two
    // records agree.
    std::int64_t number;
    std::string_view broker, server;
    double start_balance;
    // A fraction, not a percentage: 0.011 on 25,000 adds 275 in a month without noise.
    double monthly_drift;  // mean monthly return
};

// Each row yields an account, its terminal and a balance history. The histories draw from one
// stream in this order, so a row placed in front changes the balances of those after it.
constexpr TradingSpec kTrading[] = {
    {"Demo Markets live", 5'014'131, "Demo Markets Ltd", "DemoMarkets-Live", 25'000, 0.011},
    {"Demo Markets swing", 7'035'800, "Demo Markets Ltd", "DemoMarkets-Live", 8'000, 0.006},
};

struct MetaSpec {
    std::string_view name, description, c1, c2;
    int type;
    // Broker names for the same instrument. An empty second slot is skipped, and the first one is
    // the name an adviser is attached to.
    std::array<std::string_view, 2> symbols;
};

// Order matters: the first three rows get advisers, and the third is given the H1 timeframe where
// the others get H4.
constexpr MetaSpec kMetas[] = {
    {"EURUSD", "Euro vs US dollar", "EUR", "USD", 0, {"EURUSD", "EURUSD.pro"}},
    {"GBPUSD", "Pound sterling vs US dollar", "GBP", "USD", 0, {"GBPUSD", ""}},
    {"XAUUSD", "Gold vs US dollar", "XAU", "USD", 1, {"XAUUSD", "GOLD"}},
    {"US100", "Nasdaq 100 index", "US100", "USD", 2, {"US100", "NAS100"}},
    {"BTCUSD", "Bitcoin vs US dollar", "BTC", "USD", 4, {"BTCUSD", ""}},
};

struct RateSpec {
    std::string_view symbol, c1, c2;
    // Used only when the price history has no close for the symbol; the generator then varies it a
    // little.
    double mid;
    int decimals;
    // The full distance between bid and ask in price units, half of it on each side of the middle.
    // For BTCUSD, 43250 with a spread of 12 gives 43244.00 and 43256.00.
    double spread;
    int kind;  // the metasymbol kind the rates screen groups by
};

// USDCHF and ETHUSD have no bars in the generated price history and so use the middle given here.
// The other three take their last close instead.
constexpr RateSpec kRates[] = {
    {"GBPUSD", "GBP", "USD", 1.2655, 5, 0.00012, 0},
    {"USDCHF", "USD", "CHF", 0.8842, 5, 0.00014, 0},
    {"XAUUSD", "XAU", "USD", 2'034.15, 2, 0.35, 1},
    {"BTCUSD", "BTC", "USD", 43'250.0, 2, 12.0, 4},
    {"ETHUSD", "ETH", "USD", 2'315.4, 2, 1.1, 4},
};

// Writes the owner as an administrator with the credential from the options, then the settings.
DemoStep add_people_and_settings(DemoContext& ctx) {
    if (auto r =
            vault::insert_person(ctx.db, kDemoOwnerMail, ctx.options.owner_credential, "ADMIN");
        !r)
        return std::unexpected("person not written: " + r.error());
    // The first entry marks the vault as a demonstration and is the only one given a description,
    // which says so to anyone who opens the settings.
    const std::pair<std::string_view, std::string_view> settings[] = {
        {kDemoFlagKey, "1"},
        {"TimeZone", "Europe/London"},
        {"Statistics.RiskFreeRate", "0.035"},
        {"Backup.Keep", "5"},
    };
    for (const auto& [key, value] : settings)
        if (auto r = insert(
                ctx, entities::kSettings,
                {{"Propertyname", key},
                 {"Value", value},
                 {"Description",
                  key == kDemoFlagKey ? "Generated demonstration records, not real books" : ""}},
                ctx.now);
            !r)
            return std::unexpected(r.error());
    return {};
}

// Month-end balances walking from the start balance; the last one is today's.
DemoStep add_balance_history(DemoContext& ctx, DemoRandom& rnd, std::int64_t account, double start,
                             double drift, double volatility) {
    // Each month multiplies the balance by 1 + drift + volatility * normal. From 25,000 with a
    // drift of 0.011, a volatility of 0.035 and a draw of 1, the month ends at 26,150.
    const Day today = ctx.options.today;
    const auto first = std::chrono::year_month_day(today - std::chrono::days(kHistoryDays));
    double balance = start;
    // The current month takes a full month's step even if it has only begun, and its row is dated
    // today instead of the month's end.
    for (auto month = first.year() / first.month(); spending::first_day(month) <= today;
         month += std::chrono::months(1)) {
        const Day day = std::min(spending::last_day(month), today);
        // The generator's normal values stay within about 8.6 either way, so at the volatility of
        // 0.035 passed below the factor stays near 0.7 or higher and the balance remains positive.
        // The unrounded value is carried on; only the stored text is rounded.
        balance *= 1.0 + drift + volatility * rnd.normal();
        // Equity strays from the balance by a draw of its own and is not carried into the next
        // month.
        const double equity = balance * (1.0 + 0.01 * rnd.normal());
        if (auto r = insert(ctx, entities::kAccountState,
                            {{"AccountId", account},
                             {"Date", stamp(day)},
                             {"Balance", decimal_text(balance, 2)},
                             {"Equity", decimal_text(equity, 2)}},
                            ctx.now);
            !r)
            return std::unexpected(r.error());
    }
    return {};
}

// Writes each job with a last run and one log line for that run, so the jobs screen has both a
// list and a history.
DemoStep add_jobs(DemoContext& ctx) {
    const Day yesterday = ctx.options.today - std::chrono::days(1);
    struct JobSpec {
        std::string_view name, schedule, line;
    };
    constexpr JobSpec jobs[] = {
        {"VaultBackupJob", "0 0 3 * * ?", "Backup saved as brevant-demo-backup.sqlite"},
        {"ReleaseCheckJob", "0 0 0/6 * * ?", "No newer release"},
        {"TerminalsSyncJob", "0 0/5 * * * ?", "No terminal bridge is configured"},
    };
    for (const auto& job : jobs) {
        // All jobs get the same time, whatever their schedule. The job's PrevDate and the log
        // line's At share this one value, so the last run shown has a log entry to match.
        const std::string at = spending::format_day(yesterday) + "T03:00:00Z";
        if (auto r = ctx.db.run(
                "INSERT INTO job (Grp, Name, Schedule, Disabled, PrevDate) VALUES (?1, ?2, ?3, 0, "
                "?4)",
                {std::string("SYSTEM"), std::string(job.name), std::string(job.schedule), at});
            !r)
            return std::unexpected("job not written: " + r.error());
        if (auto r = ctx.db.run(
                "INSERT INTO job_log (Grp, Name, At, Line) VALUES (?1, ?2, ?3, ?4)",
                {std::string("SYSTEM"), std::string(job.name), at, std::string(job.line)});
            !r)
            return std::unexpected("job log not written: " + r.error());
    }
    return {};
}

// The daily close of `symbol` on `day` or the last before it, from the price history made first.
std::optional<double> close_on(vault::Database& db, std::string_view symbol, Day day) {
    // Daily bars are stamped with the midnight that opens their day, so comparing with midnight of
    // the wanted day still includes that day's own bar. For a Sunday, an instrument not traded at
    // weekends gives Friday's close.
    const auto end = std::chrono::sys_seconds(day).time_since_epoch().count();
    auto v = db.scalar(
        "SELECT Close FROM price_bar WHERE Symbol = ? AND Timeframe = 'D1' AND Time <= ? ORDER BY "
        "Time DESC LIMIT 1",
        {std::string(symbol), std::int64_t{end}});
    // A failed query, no matching row and a value that is not an integer all count as no price,
    // and the caller falls back to its own figure.
    if (!v || !*v || !std::holds_alternative<std::int64_t>(**v)) return std::nullopt;
    // Closes are stored as scaled integers, so the divisor has to match the scale used by the bar
    // store: 108500000 stands for 1.085.
    return static_cast<double>(std::get<std::int64_t>(**v)) / 1e8;
}

// Stores one rate as a bid and an ask around the middle, dated by the day it applies to and not by
// the time of the run.
DemoStep add_rate(DemoContext& ctx, const RateSpec& rate, double mid, Day day) {
    if (auto r = insert(ctx, entities::kRates,
                        {{"MetaSymbol", rate.symbol},
                         {"Symbol", rate.symbol},
                         {"C1", rate.c1},
                         {"C2", rate.c2},
                         {"Ratebid", decimal_text(mid - rate.spread / 2, rate.decimals)},
                         {"Rateask", decimal_text(mid + rate.spread / 2, rate.decimals)},
                         {"Lastupdate", stamp(day)},
                         {"Typ", rate.kind}},
                        ctx.now);
        !r)
        return std::unexpected(r.error());
    return {};
}

// Rates of the instruments with a price history are its closes, so the rates screen and the
// charts agree; the euro's is kept every half year, so the ledger's euro bookings have the rate of
// their day.
DemoStep add_rates(DemoContext& ctx, DemoRandom& rnd) {
    const Day today = ctx.options.today;
    constexpr RateSpec euro{"EURUSD", "EUR", "USD", 1.085, 5, 0.00012, 0};
    // Days back from today, oldest first, so the newest rate is also the last one inserted.
    for (const int back : {kHistoryDays, 547, 365, 182, 0}) {
        const Day day = today - std::chrono::days(back);
        const auto mid = close_on(ctx.db, euro.symbol, day);
        // The fixed middle is needed if the history begins on a weekend: the euro has no bar on or
        // before that day. For today the result is the last close before it, as the bars end with
        // yesterday's.
        if (auto r = add_rate(ctx, euro, mid.value_or(euro.mid), day); !r) return r;
    }
    for (const auto& rate : kRates) {
        const auto mid = close_on(ctx.db, rate.symbol, today);
        // The argument of value_or is evaluated even when a close was found, so every rate uses up
        // one normal draw. The balances drawn later therefore do not depend on which symbols have
        // a price history.
        if (auto r =
                add_rate(ctx, rate, mid.value_or(rate.mid * (1.0 + 0.02 * rnd.normal())), today);
            !r)
            return r;
    }
    return {};
}

}  // namespace

// Creates the records others refer to before those that refer to them: wallets, accounts,
// terminals, then symbols and advisers. It must run after the price history, which the rates read,
// and before the steps that use the account ids it leaves in the context.
DemoStep add_reference_records(DemoContext& ctx) {
    auto rnd = random_for(ctx.options.seed, Stream::Reference);
    const std::string opened = stamp(ctx.options.today - std::chrono::days(kHistoryDays + 1));
    if (auto r = add_people_and_settings(ctx); !r) return r;
    // Comes before the trading accounts and draws from the same stream, so adding a row to the
    // rates also changes the generated trading balances.
    if (auto r = add_rates(ctx, rnd); !r) return r;

    auto household =
        insert(ctx, entities::kWallet, {{"Name", "Household"}, {"Shortname", "home"}}, ctx.now);
    if (!household) return std::unexpected(household.error());
    auto trading =
        insert(ctx, entities::kWallet, {{"Name", "Trading"}, {"Shortname", "trade"}}, ctx.now);
    if (!trading) return std::unexpected(trading.error());

    // Household accounts (manual, type 0): checking and savings in dollars, a card in euros,
    // opened the day before the ledger begins.
    struct HomeAccount {
        std::string_view description;
        std::int64_t currency;  // 1 USD, 2 EUR
        std::int64_t number;
        // Points at the field of the context that receives the new id, so one loop can fill three
        // separately named fields.
        std::int64_t* id;
        double balance;
    };
    // The balances are in each account's own currency, so the card opens with 150.00 euros. The
    // ledger's month ends are later counted from these figures.
    const HomeAccount home[] = {
        {"Everyday checking", 1, 401122, &ctx.accounts.checking_usd, 4'200.00},
        {"Savings", 1, 401123, &ctx.accounts.savings_usd, 12'500.00},
        {"Euro card", 2, 770081, &ctx.accounts.card_eur, 150.00},
    };
    for (const auto& a : home) {
        auto id = insert(ctx, entities::kAccount,
                         {{"WalletId", *household},
                          {"Description", a.description},
                          {"CurrencyId", a.currency},
                          {"Number", a.number},
                          {"Typ", 0}},
                         opened);
        if (!id) return std::unexpected(id.error());
        *a.id = *id;
        // The opening balance; the month ends follow from the ledger once it is booked.
        if (auto r = insert(ctx, entities::kAccountState,
                            {{"AccountId", *id},
                             {"Date", opened},
                             {"Balance", decimal_text(a.balance, 2)},
                             {"Equity", decimal_text(a.balance, 2)}},
                            ctx.now);
            !r)
            return std::unexpected(r.error());
    }

    // Trading accounts, each with its terminal.
    std::vector<std::int64_t> terminals;
    for (const auto& t : kTrading) {
        // Account and terminal refer to each other, so the account is written first without its
        // terminal, the terminal is written with the account's id, and an update then closes the
        // circle.
        auto account = insert(ctx, entities::kAccount,
                              {{"WalletId", *trading},
                               {"Description", t.description},
                               {"CurrencyId", 1},
                               {"Number", t.number},
                               {"Typ", 1}},
                              opened);
        if (!account) return std::unexpected(account.error());
        // The ids keep the order of the table above, for the steps that use the trading accounts
        // later.
        ctx.accounts.trading.push_back(*account);
        auto terminal = insert(ctx, entities::kTerminal,
                               {{"WalletId", *trading},
                                {"Broker", t.broker},
                                {"AccountNumber", t.number},
                                {"AccountId", *account},
                                {"Server", t.server},
                                {"ServerTz", "Europe/Athens"},
                                {"TimeOffsetMinutes", 120},
                                {"Stopped", true}},
                               ctx.now);
        if (!terminal) return std::unexpected(terminal.error());
        terminals.push_back(*terminal);
        // The pointer needs no check here, since the insert of the account above has already found
        // the same table.
        const auto* table = entities::find_entity(entities::kAccount);
        if (auto r = entities::update_record(ctx.db, *table, *account, {{"TerminalId", *terminal}},
                                             opened);
            !r)
            return std::unexpected("account not linked: " + r.error().message);
        if (auto r =
                add_balance_history(ctx, rnd, *account, t.start_balance, t.monthly_drift, 0.035);
            !r)
            return r;
    }

    // Counted by index because the position decides which rows get an adviser and which terminal
    // it runs on. With two terminals, EURUSD and XAUUSD go to the first and GBPUSD to the second.
    for (std::size_t m = 0; m < std::size(kMetas); ++m) {
        const auto& meta = kMetas[m];
        auto id = insert(ctx, entities::kMetaSymbol,
                         {{"Name", meta.name},
                          {"Description", meta.description},
                          {"C1", meta.c1},
                          {"C2", meta.c2},
                          {"Typ", meta.type}},
                         ctx.now);
        if (!id) return std::unexpected(id.error());
        // Alternative names such as GOLD become symbols of the same metasymbol and share its
        // description, but they get no adviser.
        for (const auto symbol : meta.symbols) {
            if (symbol.empty()) continue;
            auto sid =
                insert(ctx, entities::kSymbol,
                       {{"MetasymbolId", *id}, {"Name", symbol}, {"Description", meta.description}},
                       ctx.now);
            if (!sid) return std::unexpected(sid.error());
            // The first symbols of the first metasymbols carry an adviser on a terminal.
            if (m < 3 && symbol == meta.symbols[0])
                if (auto r = insert(ctx, entities::kAdviser,
                                    {{"SymbolId", *sid},
                                     {"TerminalId", terminals[m % terminals.size()]},
                                     {"Name", fmt::format("breakout-{}", symbol)},
                                     {"Timeframe", m == 2 ? "H1" : "H4"},
                                     {"Comments", "Demo adviser"}},
                                    ctx.now);
                    !r)
                    return std::unexpected(r.error());
        }
    }
    return add_jobs(ctx);
}

}  // namespace brevant::engine::demo
