#include "vault/migrations.hpp"

#include <fmt/format.h>

namespace brevant::engine::vault {

namespace {

// Schema 1: the settings rows, the people who sign in, and the engine's own secrets (the token
// signing key), which the UI never sees.
constexpr std::string_view kSchema1 = R"sql(
CREATE TABLE settings (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Propertyname TEXT NOT NULL UNIQUE COLLATE NOCASE,
    Value TEXT NOT NULL DEFAULT '',
    Description TEXT NOT NULL DEFAULT ''
);
CREATE TABLE person (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Mail TEXT NOT NULL UNIQUE COLLATE NOCASE,
    Credential TEXT NOT NULL DEFAULT '',
    Privilege TEXT NOT NULL DEFAULT 'GUEST',
    Created TEXT NOT NULL
);
CREATE TABLE engine_secret (
    Name TEXT PRIMARY KEY,
    Value TEXT NOT NULL
);
)sql";

// Schema 2: a person can be switched off or retired without being deleted.
constexpr std::string_view kSchema2 = R"sql(
ALTER TABLE person ADD COLUMN Active INTEGER NOT NULL DEFAULT 1;
ALTER TABLE person ADD COLUMN Retired INTEGER NOT NULL DEFAULT 0;
)sql";

// Schema 3: the reference records every screen builds on: currencies, wallets with their
// accounts, account balances over time, trading terminals, rates, metasymbols with their symbols
// and advisers, and the property instances the property panel keeps per record. Money and rates
// are decimal text, never binary floating point.
constexpr std::string_view kSchema3 = R"sql(
CREATE TABLE currency (
    Id INTEGER PRIMARY KEY,
    Name TEXT NOT NULL UNIQUE,
    Retired INTEGER NOT NULL DEFAULT 0
);
INSERT INTO currency (Id, Name) VALUES
    (1, 'USD'), (2, 'EUR'), (3, 'GBP'), (4, 'AUD'), (5, 'CHF'), (6, 'CAD'), (11, 'MXN'),
    (18, 'BTC'), (19, 'ETH'), (20, 'XMR'), (21, 'RUB'), (22, 'BYN'), (23, 'XAU'), (24, 'XRP'),
    (25, 'DOG'), (26, 'BRL'), (27, 'AED'), (28, 'TRY');
CREATE TABLE wallet (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT NOT NULL,
    Shortname TEXT NOT NULL DEFAULT '',
    Retired INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE account (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    WalletId INTEGER NOT NULL REFERENCES wallet(Id),
    Description TEXT NOT NULL DEFAULT '',
    CurrencyId INTEGER NOT NULL DEFAULT 1 REFERENCES currency(Id),
    Number INTEGER NOT NULL DEFAULT 0,
    Typ INTEGER NOT NULL DEFAULT 1,
    TerminalId INTEGER NOT NULL DEFAULT -1,
    Retired INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX account_wallet ON account (WalletId);
CREATE TABLE account_state (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    AccountId INTEGER NOT NULL REFERENCES account(Id),
    Date TEXT NOT NULL,
    Balance TEXT NOT NULL DEFAULT '0',
    Equity TEXT NOT NULL DEFAULT '0'
);
CREATE INDEX account_state_account_date ON account_state (AccountId, Date);
CREATE TABLE terminal (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    WalletId INTEGER NOT NULL REFERENCES wallet(Id),
    Broker TEXT NOT NULL DEFAULT '',
    AccountNumber INTEGER NOT NULL DEFAULT 0,
    AccountId INTEGER NOT NULL DEFAULT 0,
    CodeBase TEXT NOT NULL DEFAULT '',
    Retired INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX terminal_wallet ON terminal (WalletId);
CREATE TABLE rates (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    MetaSymbol TEXT NOT NULL DEFAULT '',
    Symbol TEXT NOT NULL,
    C1 TEXT NOT NULL DEFAULT '',
    C2 TEXT NOT NULL DEFAULT '',
    Ratebid TEXT NOT NULL DEFAULT '1',
    Rateask TEXT NOT NULL DEFAULT '1',
    Lastupdate TEXT NOT NULL DEFAULT '',
    Typ INTEGER NOT NULL DEFAULT 0,
    Retired INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX rates_currencies ON rates (C1, C2);
CREATE TABLE metasymbol (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT NOT NULL,
    Description TEXT NOT NULL DEFAULT '',
    C1 TEXT NOT NULL DEFAULT '',
    C2 TEXT NOT NULL DEFAULT '',
    TypeId INTEGER NOT NULL DEFAULT 0,
    Levels TEXT NOT NULL DEFAULT '0',
    Retired INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE symbol (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    MetaSymbolId INTEGER NOT NULL REFERENCES metasymbol(Id),
    Name TEXT NOT NULL,
    Description TEXT NOT NULL DEFAULT '',
    Expiration TEXT NOT NULL DEFAULT '2100-02-01',
    Retired INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX symbol_metasymbol ON symbol (MetaSymbolId);
CREATE TABLE adviser (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    SymbolId INTEGER NOT NULL REFERENCES symbol(Id),
    TerminalId INTEGER NOT NULL DEFAULT 0,
    Name TEXT NOT NULL DEFAULT '',
    Timeframe TEXT NOT NULL DEFAULT 'H1',
    Running INTEGER NOT NULL DEFAULT 0,
    Retired INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX adviser_symbol ON adviser (SymbolId);
CREATE TABLE prop_instance (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    ObjId INTEGER NOT NULL,
    EntityType INTEGER NOT NULL,
    Vals TEXT NOT NULL DEFAULT '{}',
    Updated TEXT NOT NULL,
    UNIQUE (EntityType, ObjId)
);
)sql";

// Schema 6: Strategy Tester runs with their summary figures (the columns the runs list filters and
// sorts on), the full results document in a table of its own, a Monte Carlo result kept with its run, and the stored
// walk-forward studies. Tester figures are the tester's own rounded values, kept as reported.
constexpr std::string_view kSchema6 = R"sql(
CREATE TABLE backtest_run (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    RunKey TEXT NOT NULL UNIQUE,
    RunName TEXT,
    Symbol TEXT,
    Timeframe TEXT,
    WalkForwardId TEXT,
    SegmentKind TEXT,
    SegmentIndex INTEGER,
    FromTime TEXT,
    ToTime TEXT,
    Mode TEXT,
    Strategy TEXT,
    SetFile TEXT,
    ParamCount INTEGER,
    SetOverrides TEXT NOT NULL DEFAULT '{}',
    Verdict TEXT,
    NetProfit REAL,
    ProfitFactor REAL,
    RecoveryFactor REAL,
    MaxDrawdown REAL,
    MaxDrawdownPct REAL,
    Sharpe REAL,
    Trades INTEGER,
    WinRate REAL,
    DecisionTimeouts INTEGER,
    DecisionErrors INTEGER,
    TaskFile TEXT,
    EngineVersion TEXT,
    ExpectedPayoff REAL,
    OnTester REAL,
    Deposit REAL,
    SourceFile TEXT NOT NULL DEFAULT '',
    ImportedUtc TEXT NOT NULL
);
CREATE TABLE backtest_run_data (
    RunId INTEGER PRIMARY KEY REFERENCES backtest_run(Id) ON DELETE CASCADE,
    Results TEXT NOT NULL,
    MonteCarlo TEXT
);
CREATE INDEX backtest_run_symbol ON backtest_run (Symbol COLLATE NOCASE);
CREATE INDEX backtest_run_mode ON backtest_run (Mode COLLATE NOCASE);
CREATE INDEX backtest_run_strategy ON backtest_run (Strategy COLLATE NOCASE);
CREATE INDEX backtest_run_wf ON backtest_run (WalkForwardId COLLATE NOCASE);
CREATE INDEX backtest_run_net ON backtest_run (NetProfit);
CREATE INDEX backtest_run_symbol_net ON backtest_run (Symbol COLLATE NOCASE, NetProfit);
CREATE INDEX backtest_run_imported ON backtest_run (ImportedUtc);
CREATE INDEX backtest_run_pf ON backtest_run (ProfitFactor);
CREATE INDEX backtest_run_rf ON backtest_run (RecoveryFactor);
CREATE INDEX backtest_run_dd ON backtest_run (MaxDrawdown);
CREATE INDEX backtest_run_ddpct ON backtest_run (MaxDrawdownPct);
CREATE INDEX backtest_run_sharpe ON backtest_run (Sharpe);
CREATE INDEX backtest_run_trades ON backtest_run (Trades);
CREATE TABLE backtest_walkforward (
    WfId TEXT PRIMARY KEY,
    Symbol TEXT,
    Status TEXT NOT NULL,
    Progress REAL NOT NULL DEFAULT 0,
    Message TEXT NOT NULL DEFAULT '',
    SummaryRunId INTEGER,
    Plan TEXT NOT NULL DEFAULT '[]',
    Summary TEXT,
    ImportedUtc TEXT NOT NULL
);
)sql";

constexpr Migration kMigrations[] = {
    {1, "1_settings_persons_secrets", kSchema1},
    {2, "2_person_active_retired", kSchema2},
    {3, "3_reference_records", kSchema3},
    {6, "6_backtest_runs", kSchema6},
};

}  // namespace

std::span<const Migration> vault_migrations() {
    return kMigrations;
}

int latest_version(std::span<const Migration> steps) {
    return steps.empty() ? 0 : steps.back().version;
}

std::vector<std::string> pending_names(std::span<const Migration> steps, int current) {
    std::vector<std::string> out;
    for (const auto& step : steps)
        if (step.version > current) out.emplace_back(step.name);
    return out;
}

std::expected<int, MigrationFailure> run_migrations(Database& db, std::span<const Migration> steps,
                                                    int current) {
    for (const auto& step : steps) {
        if (step.version <= current) continue;
        auto fail = [&](std::string error) {
            return std::unexpected(MigrationFailure{step.version, std::move(error)});
        };
        auto tx = Transaction::begin(db);
        if (!tx) return fail(tx.error());
        if (auto r = db.exec(step.sql); !r) return fail(r.error());
        // PRAGMA takes no parameters; the version is our own integer.
        if (auto r = db.exec(fmt::format("PRAGMA user_version = {}", step.version)); !r)
            return fail(r.error());
        if (auto r = tx->commit(); !r) return fail(r.error());
        current = step.version;
    }
    return current;
}

}  // namespace brevant::engine::vault
