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

// Schema 4: the terminal, symbol and adviser fields the screens edit, the scheduled jobs with their
// schedules and switches, and the lines each run of a job wrote.
constexpr std::string_view kSchema4 = R"sql(
ALTER TABLE terminal ADD COLUMN FullPath TEXT NOT NULL DEFAULT '';
ALTER TABLE terminal ADD COLUMN Server TEXT NOT NULL DEFAULT '';
ALTER TABLE terminal ADD COLUMN ServerTz TEXT NOT NULL DEFAULT '';
ALTER TABLE terminal ADD COLUMN TimeOffsetMinutes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE terminal ADD COLUMN Password TEXT NOT NULL DEFAULT '';
ALTER TABLE terminal ADD COLUMN Stopped INTEGER NOT NULL DEFAULT 0;
ALTER TABLE symbol ADD COLUMN ContractAddress TEXT NOT NULL DEFAULT '';
ALTER TABLE symbol ADD COLUMN NetworkType INTEGER NOT NULL DEFAULT 0;
ALTER TABLE adviser ADD COLUMN IsMaster INTEGER NOT NULL DEFAULT 0;
ALTER TABLE adviser ADD COLUMN Autotrade INTEGER NOT NULL DEFAULT 0;
ALTER TABLE adviser ADD COLUMN Comments TEXT NOT NULL DEFAULT '';
CREATE TABLE job (
    Grp TEXT NOT NULL,
    Name TEXT NOT NULL,
    Schedule TEXT NOT NULL,
    Disabled INTEGER NOT NULL DEFAULT 0,
    PrevDate TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (Grp, Name)
);
CREATE TABLE job_log (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Grp TEXT NOT NULL,
    Name TEXT NOT NULL,
    At TEXT NOT NULL,
    Line TEXT NOT NULL
);
CREATE INDEX job_log_job ON job_log (Grp, Name, Id);
)sql";

// Schema 5: the household ledger. Amounts are integers in ten-thousandths of the currency unit;
// base amounts are in USD at the same scale. Days are "YYYY-MM-DD" calendar days. The system
// categories are seeded here, once; their SystemKey stays when the user renames them.
constexpr std::string_view kSchema5 = R"sql(
CREATE TABLE spending_category (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    ParentId INTEGER REFERENCES spending_category(Id),
    Kind INTEGER NOT NULL,
    Name TEXT,
    SystemKey TEXT UNIQUE,
    Icon TEXT,
    Color TEXT,
    Sort INTEGER NOT NULL DEFAULT 0,
    Archived INTEGER NOT NULL DEFAULT 0
);
INSERT INTO spending_category (Kind, SystemKey, Color, Sort) VALUES
    (1, 'groceries', '#4e79a7', 1), (1, 'eating_out', '#f28e2b', 2),
    (1, 'transport', '#e15759', 3), (1, 'fuel', '#76b7b2', 4), (1, 'housing', '#59a14f', 5),
    (1, 'utilities', '#edc948', 6), (1, 'phone_internet', '#b07aa1', 7),
    (1, 'health', '#ff9da7', 8), (1, 'insurance', '#9c755f', 9), (1, 'clothing', '#bab0ac', 10),
    (1, 'education', '#4e79a7', 11), (1, 'entertainment', '#f28e2b', 12),
    (1, 'travel', '#e15759', 13), (1, 'gifts_donations', '#76b7b2', 14),
    (1, 'other_expense', '#bab0ac', 15), (2, 'salary', '#59a14f', 16),
    (2, 'business', '#edc948', 17), (2, 'interest_dividends', '#b07aa1', 18),
    (2, 'gifts_income', '#ff9da7', 19), (2, 'other_income', '#bab0ac', 20);
CREATE TABLE spending_recurring (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Kind INTEGER NOT NULL,
    AccountId INTEGER NOT NULL REFERENCES account(Id),
    TargetAccountId INTEGER REFERENCES account(Id),
    CategoryId INTEGER REFERENCES spending_category(Id),
    Amount INTEGER NOT NULL,
    TargetAmount INTEGER,
    Payee TEXT,
    Memo TEXT,
    Frequency INTEGER NOT NULL,
    Interval INTEGER NOT NULL DEFAULT 1,
    StartOn TEXT NOT NULL,
    EndOn TEXT,
    NextDueOn TEXT,
    AutoPost INTEGER NOT NULL DEFAULT 0,
    RemindDaysBefore INTEGER NOT NULL DEFAULT 3,
    Active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE spending_txn (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Kind INTEGER NOT NULL,
    AccountId INTEGER NOT NULL REFERENCES account(Id),
    TargetAccountId INTEGER REFERENCES account(Id),
    CategoryId INTEGER REFERENCES spending_category(Id),
    Amount INTEGER NOT NULL,
    TargetAmount INTEGER,
    AmountBase INTEGER NOT NULL,
    OccurredOn TEXT NOT NULL,
    Payee TEXT,
    Memo TEXT,
    Status INTEGER NOT NULL DEFAULT 1,
    Voided INTEGER NOT NULL DEFAULT 0,
    RecurringId INTEGER REFERENCES spending_recurring(Id),
    Created TEXT NOT NULL
);
-- The ledger page, its count and the month sums read by day; the covering columns spare the row
-- lookups until the page's own rows are fetched.
CREATE INDEX spending_txn_day ON spending_txn (Status, OccurredOn, Voided, Kind, CategoryId, AmountBase,
    AccountId, TargetAccountId);
CREATE INDEX spending_txn_account_day ON spending_txn (AccountId, OccurredOn);
CREATE INDEX spending_txn_target_day ON spending_txn (TargetAccountId, OccurredOn)
    WHERE TargetAccountId IS NOT NULL;
CREATE INDEX spending_txn_category_day ON spending_txn (CategoryId, OccurredOn, Status, Voided, Kind, AmountBase);
CREATE INDEX spending_txn_payee ON spending_txn (Payee COLLATE NOCASE, OccurredOn)
    WHERE Payee IS NOT NULL;
CREATE UNIQUE INDEX spending_txn_occurrence ON spending_txn (RecurringId, OccurredOn)
    WHERE RecurringId IS NOT NULL;
-- Month '' is the default limit of every month without its own.
CREATE TABLE spending_budget (
    CategoryId INTEGER NOT NULL REFERENCES spending_category(Id),
    Month TEXT NOT NULL,
    "Limit" INTEGER NOT NULL,
    PRIMARY KEY (CategoryId, Month)
);
)sql";

// Schema 6: Strategy Tester runs with their summary figures (the columns the runs list filters and
// sorts on), the full results document in a table of its own, a Monte Carlo result kept with its
// run, and the stored walk-forward studies. Tester figures are the tester's own rounded values,
// kept as reported.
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

// Schema 7: price history for the forecast screen, one row per symbol, timeframe and bar start;
// prices are integers in units of 1e-8. Each series is listed once: imported, or derived from a
// finer imported one (kept up to date on import so reads never aggregate millions of rows), with
// the end of the data it covers.
constexpr std::string_view kSchema7 = R"sql(
CREATE TABLE price_bar (
    Symbol TEXT NOT NULL,
    Timeframe TEXT NOT NULL,
    Time INTEGER NOT NULL,
    Open INTEGER NOT NULL,
    High INTEGER NOT NULL,
    Low INTEGER NOT NULL,
    Close INTEGER NOT NULL,
    TickVolume INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (Symbol, Timeframe, Time)
) WITHOUT ROWID;
CREATE TABLE price_series (
    Symbol TEXT NOT NULL,
    Timeframe TEXT NOT NULL,
    Derived INTEGER NOT NULL DEFAULT 0,
    DataEnd INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (Symbol, Timeframe)
) WITHOUT ROWID;
)sql";

// Schema 8: the events calendar: event types and the events themselves, their times as
// "YYYY-MM-DDTHH:MM:SSZ" in UTC so ranges compare as text. Stored types are numbered after the two
// the calendar offers without any (0 and 1).
constexpr std::string_view kSchema8 = R"sql(
CREATE TABLE event_type (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT NOT NULL,
    Color TEXT NOT NULL DEFAULT '',
    Description TEXT NOT NULL DEFAULT '',
    Retired INTEGER NOT NULL DEFAULT 0
);
INSERT INTO sqlite_sequence (name, seq) VALUES ('event_type', 1);
CREATE TABLE event (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT NOT NULL,
    Happentime TEXT NOT NULL,
    Typ INTEGER NOT NULL DEFAULT 0,
    Importance INTEGER NOT NULL DEFAULT 1,
    Raised INTEGER NOT NULL DEFAULT 0,
    Params TEXT NOT NULL DEFAULT ''
);
CREATE INDEX event_happentime ON event (Happentime);
CREATE INDEX event_typ_happentime ON event (Typ, Happentime);
)sql";

// Schema 9: statement import. Each commit is a batch; every transaction it booked is listed with
// the key that recognises the same statement line again (the bank's id, or a digest of the line),
// so a second import of a file books nothing new and an undo removes exactly its rows. Rules
// categorise imported lines top to bottom; delimited-text profiles are kept per account.
constexpr std::string_view kSchema9 = R"sql(
CREATE TABLE spending_import_batch (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    CreatedUtc TEXT NOT NULL,
    FileName TEXT NOT NULL,
    Format TEXT NOT NULL,
    AccountId INTEGER NOT NULL REFERENCES account(Id),
    RowsImported INTEGER NOT NULL,
    RowsDuplicate INTEGER NOT NULL,
    RowsTotal INTEGER NOT NULL,
    Undone INTEGER NOT NULL DEFAULT 0,
    UndoneUtc TEXT
);
CREATE TABLE spending_import_row (
    TxnId INTEGER PRIMARY KEY,
    BatchId INTEGER NOT NULL REFERENCES spending_import_batch(Id),
    AccountId INTEGER NOT NULL,
    LineKey TEXT NOT NULL,
    BankId TEXT
);
CREATE UNIQUE INDEX spending_import_row_key ON spending_import_row (AccountId, LineKey);
CREATE INDEX spending_import_row_batch ON spending_import_row (BatchId);
CREATE TABLE spending_import_profile (
    AccountId INTEGER PRIMARY KEY REFERENCES account(Id),
    Profile TEXT NOT NULL
);
CREATE TABLE spending_rule (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Sort INTEGER NOT NULL,
    Field TEXT NOT NULL,
    Op TEXT NOT NULL,
    Value TEXT NOT NULL,
    SetCategoryId INTEGER REFERENCES spending_category(Id),
    SetPayee TEXT,
    Active INTEGER NOT NULL DEFAULT 1
);
)sql";

// Schema 10: trading records per trading account, filled from imported account history. Amounts,
// prices and lots are integer millionths; times are the terminal's wall clock
// "yyyy-MM-ddTHH:mm:ss". Ids are the terminal's own, unique within an account.
constexpr std::string_view kSchema10 = R"sql(
CREATE TABLE trade_deal (
    AccountId INTEGER NOT NULL REFERENCES account(Id),
    DealId TEXT NOT NULL,
    Account TEXT NOT NULL DEFAULT '',
    Broker TEXT NOT NULL DEFAULT '',
    Time TEXT NOT NULL,
    Symbol TEXT NOT NULL DEFAULT '',
    Type INTEGER NOT NULL,
    Entry INTEGER,
    Volume INTEGER NOT NULL DEFAULT 0,
    Price INTEGER,
    OrderId TEXT NOT NULL DEFAULT '',
    PositionId TEXT NOT NULL DEFAULT '',
    Commission INTEGER NOT NULL DEFAULT 0,
    Fee INTEGER NOT NULL DEFAULT 0,
    Swap INTEGER NOT NULL DEFAULT 0,
    Profit INTEGER NOT NULL DEFAULT 0,
    Balance INTEGER,
    Reason TEXT NOT NULL DEFAULT '',
    Magic TEXT NOT NULL DEFAULT '',
    Comment TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (AccountId, DealId)
);
CREATE INDEX trade_deal_time ON trade_deal (Time);
CREATE TABLE trade_position (
    AccountId INTEGER NOT NULL REFERENCES account(Id),
    PositionId TEXT NOT NULL,
    Account TEXT NOT NULL DEFAULT '',
    Broker TEXT NOT NULL DEFAULT '',
    Symbol TEXT NOT NULL DEFAULT '',
    Type INTEGER NOT NULL,
    Volume INTEGER NOT NULL DEFAULT 0,
    OpenTime TEXT NOT NULL,
    OpenPrice INTEGER NOT NULL DEFAULT 0,
    StopLoss INTEGER,
    TakeProfit INTEGER,
    CloseTime TEXT NOT NULL,
    ClosePrice INTEGER NOT NULL DEFAULT 0,
    Commission INTEGER NOT NULL DEFAULT 0,
    Swap INTEGER NOT NULL DEFAULT 0,
    Fee INTEGER NOT NULL DEFAULT 0,
    Profit INTEGER NOT NULL DEFAULT 0,
    CloseReason TEXT NOT NULL DEFAULT '',
    Magic TEXT NOT NULL DEFAULT '',
    Comment TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (AccountId, PositionId)
);
CREATE INDEX trade_position_close ON trade_position (CloseTime);
CREATE TABLE trade_open (
    AccountId INTEGER NOT NULL REFERENCES account(Id),
    Ticket TEXT NOT NULL,
    Kind TEXT NOT NULL DEFAULT 'Position',
    Symbol TEXT NOT NULL DEFAULT '',
    Type INTEGER NOT NULL DEFAULT 0,
    Role INTEGER NOT NULL DEFAULT 0,
    Volume INTEGER NOT NULL DEFAULT 0,
    OpenTime TEXT NOT NULL DEFAULT '',
    OpenPrice INTEGER NOT NULL DEFAULT 0,
    StopLoss INTEGER,
    TakeProfit INTEGER,
    MarketPrice INTEGER NOT NULL DEFAULT 0,
    Swap INTEGER NOT NULL DEFAULT 0,
    Profit INTEGER NOT NULL DEFAULT 0,
    Comment TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (AccountId, Ticket)
);
)sql";

// Schema 11: the float hot wallet. One wallet row holds the passphrase-sealed seed (hexadecimal)
// and its public addresses; proof nonces live until used or expired; allowlist entries carry
// the signed proof that admitted them; sent withdrawals and swaps are the history.
constexpr std::string_view kSchema11 = R"sql(
CREATE TABLE float_wallet (
    Id INTEGER PRIMARY KEY CHECK (Id = 1),
    KdfSalt TEXT NOT NULL,
    KdfOps INTEGER NOT NULL,
    KdfMem INTEGER NOT NULL,
    SeedNonce TEXT NOT NULL,
    SeedCipher TEXT NOT NULL,
    BtcAddress TEXT NOT NULL,
    EthAddress TEXT NOT NULL,
    TronAddress TEXT NOT NULL,
    EverFunded INTEGER NOT NULL DEFAULT 0,
    CreatedAt TEXT NOT NULL
);
CREATE TABLE float_allowlist_nonce (
    Nonce TEXT PRIMARY KEY,
    Chain INTEGER NOT NULL,
    Address TEXT NOT NULL,
    Message TEXT NOT NULL,
    ExpiresAt TEXT NOT NULL
);
CREATE TABLE float_allowlist (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Chain INTEGER NOT NULL,
    Address TEXT NOT NULL,
    Label TEXT NOT NULL DEFAULT '',
    Source TEXT NOT NULL DEFAULT 'ledger',
    ExchangeAccount TEXT,
    ExchangeNetwork TEXT,
    Proof TEXT,
    Signature TEXT,
    ActiveFrom TEXT NOT NULL,
    AddedAt TEXT NOT NULL,
    UNIQUE (Chain, Address)
);
CREATE TABLE float_withdrawal (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Utc TEXT NOT NULL,
    Asset TEXT NOT NULL,
    Amount TEXT NOT NULL,
    ToAddress TEXT NOT NULL,
    Chain INTEGER NOT NULL,
    TxHash TEXT NOT NULL,
    Fee TEXT,
    FeeAsset TEXT,
    FeeUsd TEXT
);
CREATE TABLE float_swap (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    CreatedAt TEXT NOT NULL,
    FromAsset TEXT NOT NULL,
    ToAsset TEXT NOT NULL,
    AmountIn TEXT NOT NULL,
    OutAmount TEXT,
    ExpectedOut TEXT,
    Status INTEGER NOT NULL,
    Message TEXT,
    NetworkFee TEXT,
    NetworkFeeAsset TEXT,
    FeesUsd TEXT,
    Venue INTEGER,
    InboundTxHash TEXT
);
)sql";

// Schema 12: the crypto portfolio: coins kept by hand, synchronised from an exchange or read from a
// cold-wallet address, each tied to a symbol; volumes, prices and targets as exact decimal text.
// The rebalancing settings are one JSON document, validated by the engine before it is stored.
constexpr std::string_view kSchema12 = R"sql(
CREATE TABLE portfolio (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Type INTEGER NOT NULL DEFAULT 0,
    SymbolId INTEGER NOT NULL REFERENCES symbol(Id),
    AccountId INTEGER NOT NULL DEFAULT 0,
    CurrentVolume TEXT NOT NULL DEFAULT '0',
    CurrentPrice TEXT NOT NULL DEFAULT '',
    TargetPercent TEXT NOT NULL DEFAULT '',
    WalletAddress TEXT NOT NULL DEFAULT '',
    LastSync TEXT NOT NULL DEFAULT '',
    Retired INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX portfolio_symbol ON portfolio (SymbolId);
CREATE TABLE portfolio_settings (
    Name TEXT PRIMARY KEY,
    Value TEXT NOT NULL
) WITHOUT ROWID;
)sql";

// The float's withdrawals keep their dollar value at the time they were sent, which the daily cap
// adds up.
constexpr std::string_view kSchema13 = R"sql(
ALTER TABLE float_withdrawal ADD COLUMN UsdValue TEXT;
CREATE INDEX float_withdrawal_utc ON float_withdrawal (Utc);
)sql";

// Schema 14: AI strategy bots: one instrument and timeframe each, their scheduling switches, the
// strategy runs, the last log of every strategy stream and the recommended orders read from the
// answers. Prices and figures are exact decimal text.
constexpr std::string_view kSchema14 = R"sql(
CREATE TABLE bot (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Symbol TEXT NOT NULL,
    Timeframe TEXT NOT NULL DEFAULT 'H1',
    RiskBuy INTEGER NOT NULL DEFAULT 2,
    RiskSell INTEGER NOT NULL DEFAULT 2,
    LotsByRisk INTEGER NOT NULL DEFAULT 1,
    AdviserId INTEGER,
    Retired INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE bot_strategy_settings (
    BotId INTEGER PRIMARY KEY REFERENCES bot(Id),
    ScheduleEnabled INTEGER NOT NULL DEFAULT 0,
    "Default" INTEGER NOT NULL DEFAULT 0,
    Python INTEGER NOT NULL DEFAULT 0,
    Graph INTEGER NOT NULL DEFAULT 0,
    "Global" INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE bot_run (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    BotId INTEGER NOT NULL REFERENCES bot(Id),
    Symbol TEXT NOT NULL,
    Strategy TEXT NOT NULL,
    StartedAt TEXT NOT NULL,
    FinishedAt TEXT NOT NULL DEFAULT '',
    Status TEXT NOT NULL DEFAULT 'running',
    Message TEXT NOT NULL DEFAULT '',
    OrderCount INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX bot_run_started ON bot_run (StartedAt);
CREATE TABLE bot_log (
    StreamKey TEXT PRIMARY KEY,
    Content TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE bot_recommended_order (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Symbol TEXT NOT NULL,
    Strategy TEXT NOT NULL,
    OrderType TEXT NOT NULL,
    Direction TEXT NOT NULL,
    Entry TEXT NOT NULL,
    SL TEXT NOT NULL,
    TP TEXT NOT NULL,
    Volume TEXT NOT NULL DEFAULT '',
    RR TEXT NOT NULL,
    Edge TEXT NOT NULL,
    PWin TEXT NOT NULL,
    Reason TEXT NOT NULL,
    CreatedAt TEXT NOT NULL
);
CREATE INDEX bot_recommended_order_symbol ON bot_recommended_order (Symbol, Strategy);
)sql";

// Float swaps keep what following them needs: the venue's inbound address and memo, the quote's
// expiry, when the venue was last asked, and the dollar value sent, which the daily cap adds up.
constexpr std::string_view kSchema15 = R"sql(
ALTER TABLE float_swap ADD COLUMN InboundAddress TEXT;
ALTER TABLE float_swap ADD COLUMN Memo TEXT;
ALTER TABLE float_swap ADD COLUMN ExpiresAt TEXT;
ALTER TABLE float_swap ADD COLUMN CheckedAt TEXT;
ALTER TABLE float_swap ADD COLUMN UsdValue TEXT;
CREATE INDEX float_swap_created ON float_swap (CreatedAt);
)sql";

// The import keys are only ever read as a whole account's set, through its batches, and the import
// itself refuses a key twice; the unique index over the keys' random digests cost a large import
// about a quarter of its writing time.
constexpr std::string_view kSchema16 = R"sql(
DROP INDEX spending_import_row_key;
)sql";

constexpr Migration kMigrations[] = {
    {1, "1_settings_persons_secrets", kSchema1},
    {2, "2_person_active_retired", kSchema2},
    {3, "3_reference_records", kSchema3},
    {4, "4_jobs_reference_columns", kSchema4},
    {5, "5_spending_ledger", kSchema5},
    {6, "6_backtest_runs", kSchema6},
    {7, "7_price_history", kSchema7},
    {8, "8_events", kSchema8},
    {9, "9_statement_import", kSchema9},
    {10, "10_trading", kSchema10},
    {11, "11_float", kSchema11},
    {12, "12_portfolio", kSchema12},
    {13, "13_float_sending", kSchema13},
    {14, "14_bots", kSchema14},
    {15, "15_float_swaps", kSchema15},
    {16, "16_import_keys_unindexed", kSchema16},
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
