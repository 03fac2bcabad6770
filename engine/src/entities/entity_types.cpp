/*
 * Describes the kinds of records as data: their fields, defaults, parents, what blocks a deletion
 * and what is removed with them. Small helpers make the fields, build assembles the tables, and
 * entity_tables keeps the single result that find_entity and find_field search. The store
 * generates its SQL from these descriptions, so table names, columns and SQL snippets here must
 * match the vault's schema. Pointers returned by the lookups stay valid because the list is not
 * changed after it is built.
 */
#include "entities/entity_types.hpp"

#include <algorithm>
#include <cctype>

namespace brevant::engine::entities {

namespace {

using K = FieldKind;

// Being read-only, an Id sent in a request body is ignored.
Field id() {
    return Field{.wire = "Id", .column = "Id", .kind = K::Integer, .read_only = true};
}
// Uses one name for both the JSON member and the column. An empty default means that an insert
// leaves the column out unless the request gives a value.
Field col(std::string name, K kind, std::string_view def = {}) {
    return Field{.wire = name, .column = name, .kind = kind, .default_value = std::string(def)};
}
// A text that may not be blank. With a default, leaving it out of a new record is fine but sending
// it blank is refused; without one, a new record must name it.
Field required(std::string name, std::string def = {}) {
    auto f = col(std::move(name), K::Text, std::move(def));
    f.required = true;
    return f;
}
// A reference with an empty default must be given in a new record. With zero_means_none, ids of
// zero or below are stored without looking for a target.
Field ref(std::string wire, std::string column, int type, std::string def = {},
          bool zero_means_none = false) {
    return Field{.wire = std::move(wire),
                 .column = std::move(column),
                 .kind = K::Integer,
                 .default_value = std::move(def),
                 .references = type,
                 .zero_means_none = zero_means_none};
}
// Has no column, so it is selected but never written. The expression sits in the select list and
// refers to the current row by its table name.
Field computed(std::string wire, K kind, std::string expression) {
    return Field{.wire = std::move(wire),
                 .kind = kind,
                 .read_only = true,
                 .expression = std::move(expression)};
}
// Sets both limits together, which the store's range message relies on. Values from a request are
// checked against them, the default is not.
Field bounded(std::string name, std::string_view def, long long min, long long max) {
    auto f = col(std::move(name), K::Integer, def);
    f.min = min;
    f.max = max;
    return f;
}
// Tables with this field also set has_retired, which makes the store hide retired rows from lists
// unless they are asked for. The two belong together, because that filter reads the Retired
// column.
Field retired() {
    return col("Retired", K::Bool);
}

// Designated initializers must follow the order in which the members are declared, so new entries
// have to keep this sequence. The order of fields is also the order of the members in the JSON
// rows.
std::vector<EntityTable> build() {
    std::vector<EntityTable> t;
    t.push_back(
        {.type = kWallet,
         .label = "wallet",
         .table = "wallet",
         .fields = {id(), required("Name", "wallet1"), col("Shortname", K::Text, "w1"), retired()},
         .referenced_by = {{"accounts", "SELECT count(*) FROM account WHERE WalletId = ?1"},
                           {"terminals", "SELECT count(*) FROM terminal WHERE WalletId = ?1"}},
         .has_retired = true});
    // Accounts and terminals can refer to each other. The defaults -1 here and 0 on the terminal
    // mean "none", so either one can be created first. Balance and BalanceDate use the same
    // ordering, newest date and then highest Id, so both come from the same state row. Inserting
    // an account adds a first state with zero amounts, and deleting the account removes its
    // states.
    t.push_back(
        {.type = kAccount,
         .label = "account",
         .table = "account",
         .fields = {id(), ref("WalletId", "WalletId", kWallet),
                    col("Description", K::Text, "New Account"),
                    ref("CurrencyId", "CurrencyId", kCurrency, "1"), col("Number", K::Integer),
                    bounded("Typ", "1", 0, 3),
                    ref("TerminalId", "TerminalId", kTerminal, "-1", true), retired(),
                    computed("Currency", K::Text,
                             "(SELECT c.Name FROM currency c WHERE c.Id = account.CurrencyId)"),
                    computed("Balance", K::Decimal,
                             "(SELECT s.Balance FROM account_state s WHERE s.AccountId = "
                             "account.Id ORDER BY s.Date DESC, s.Id DESC LIMIT 1)"),
                    computed("BalanceDate", K::Date,
                             "(SELECT s.Date FROM account_state s WHERE s.AccountId = "
                             "account.Id ORDER BY s.Date DESC, s.Id DESC LIMIT 1)")},
         .parents = {{kWallet, "WalletId = ?1"}},
         .referenced_by = {{"terminals", "SELECT count(*) FROM terminal WHERE AccountId = ?1"}},
         .owned_deletes = {"DELETE FROM account_state WHERE AccountId = ?1"},
         .after_insert_sql = "INSERT INTO account_state (AccountId, Date, Balance, Equity) "
                             "VALUES (?1, ?2, '0', '0')",
         .has_retired = true});
    t.push_back(
        {.type = kAccountState,
         .label = "account state",
         .table = "account_state",
         .fields = {id(), ref("AccountId", "AccountId", kAccount), col("Date", K::Date, kNow),
                    col("Balance", K::Decimal, "0"), col("Equity", K::Decimal, "0")},
         .parents = {{kAccount, "AccountId = ?1"}}});
    // The Secret kind makes reads return the mask in place of a stored password.
    auto terminal_password = col("Password", K::Secret);
    // The offset may be up to 1440 minutes, a full day, in either direction. Its default is empty,
    // so a new terminal without one leaves the column out of the insert.
    t.push_back(
        {.type = kTerminal,
         .label = "terminal",
         .table = "terminal",
         .fields = {id(), ref("WalletId", "WalletId", kWallet),
                    col("Broker", K::Text, "New Broker"), col("AccountNumber", K::Integer, "0"),
                    ref("AccountId", "AccountId", kAccount, "0", true), col("FullPath", K::Text),
                    col("CodeBase", K::Text), col("Server", K::Text), col("ServerTz", K::Text),
                    bounded("TimeOffsetMinutes", "", -1440, 1440), terminal_password, retired(),
                    col("Stopped", K::Bool)},
         .parents = {{kWallet, "WalletId = ?1"}, {kAccount, "AccountId = ?1"}},
         .referenced_by = {{"advisers", "SELECT count(*) FROM adviser WHERE TerminalId = ?1"},
                           {"accounts", "SELECT count(*) FROM account WHERE TerminalId = ?1"}},
         .has_retired = true});
    // bounded gives the JSON member and the column the same name, so the differing column is set
    // afterwards.
    auto typ = bounded("Typ", "0", 0, 7);
    typ.column = "TypeId";
    t.push_back(
        {.type = kMetaSymbol,
         .label = "metasymbol",
         .table = "metasymbol",
         .fields = {id(), required("Name", "Undef"), col("Description", K::Text),
                    col("C1", K::Text, "C1"), col("C2", K::Text, "USD"), typ,
                    col("Levels", K::Text, "0"), retired()},
         .referenced_by = {{"symbols", "SELECT count(*) FROM symbol WHERE MetaSymbolId = ?1"}},
         .has_retired = true});
    // The reference is spelled MetasymbolId in JSON and MetaSymbolId in the vault. Requests may
    // use either spelling, since field names are matched without regard to case.
    t.push_back(
        {.type = kSymbol,
         .label = "symbol",
         .table = "symbol",
         .fields = {id(), ref("MetasymbolId", "MetaSymbolId", kMetaSymbol),
                    required("Name", "Undef"), col("Description", K::Text),
                    col("Expiration", K::Date, "2100-02-01"), col("ContractAddress", K::Text),
                    bounded("NetworkType", "0", 0, 14), retired()},
         .parents = {{kMetaSymbol, "MetaSymbolId = ?1"}},
         .referenced_by = {{"advisers", "SELECT count(*) FROM adviser WHERE SymbolId = ?1"},
                           {"portfolio coins",
                            "SELECT count(*) FROM portfolio WHERE SymbolId = ?1"}},
         .has_retired = true});
    // Read-only and without a default, so requests cannot set it and an insert leaves it out.
    auto last_sync = col("LastSync", K::Date);
    last_sync.read_only = true;
    // A coin has no metasymbol column, so that parent is reached through its symbol: if metasymbol
    // 4 has symbols 7 and 9, its list holds the coins whose SymbolId is 7 or 9.
    t.push_back(
        {.type = kPortfolio,
         .label = "portfolio coin",
         .table = "portfolio",
         .fields = {id(), bounded("Type", "0", 0, 2), ref("SymbolId", "SymbolId", kSymbol),
                    ref("AccountId", "AccountId", kAccount, "0", true),
                    col("CurrentVolume", K::Decimal, "0"), col("CurrentPrice", K::Decimal),
                    col("TargetPercent", K::Decimal), col("WalletAddress", K::Text), last_sync,
                    retired()},
         .parents = {{kSymbol, "SymbolId = ?1"},
                     {kAccount, "AccountId = ?1"},
                     {kMetaSymbol, "SymbolId IN (SELECT Id FROM symbol WHERE MetaSymbolId = ?1)"}},
         .has_retired = true});
    // Symbol, Broker and AccountNumber are looked up at read time, so they follow changes to the
    // symbol or terminal. If no terminal has the adviser's TerminalId, the last two read as null.
    t.push_back(
        {.type = kAdviser,
         .label = "adviser",
         .table = "adviser",
         .fields = {id(), ref("SymbolId", "SymbolId", kSymbol),
                    ref("TerminalId", "TerminalId", kTerminal, "0", true), required("Name"),
                    col("Timeframe", K::Text, "H1"), col("Running", K::Bool),
                    col("IsMaster", K::Bool), col("Autotrade", K::Bool), col("Comments", K::Text),
                    retired(),
                    computed("Symbol", K::Text,
                             "(SELECT s.Name FROM symbol s WHERE s.Id = adviser.SymbolId)"),
                    computed("Broker", K::Text,
                             "(SELECT t.Broker FROM terminal t WHERE t.Id = adviser.TerminalId)"),
                    computed("AccountNumber", K::Integer,
                             "(SELECT t.AccountNumber FROM terminal t WHERE t.Id = "
                             "adviser.TerminalId)")},
         .parents = {{kSymbol, "SymbolId = ?1"},
                     {kMetaSymbol, "SymbolId IN (SELECT Id FROM symbol WHERE MetaSymbolId = ?1)"},
                     {kTerminal, "TerminalId = ?1"}},
         .has_retired = true});
    // stamp_field makes an update refresh Lastupdate unless the request sets it. MetaSymbol is
    // plain text here, not a checked reference.
    t.push_back({.type = kRates,
                 .label = "rate",
                 .table = "rates",
                 .fields = {id(), col("MetaSymbol", K::Text), required("Symbol", "BTCUSD"),
                            col("C1", K::Text, "BTC"), col("C2", K::Text, "USD"),
                            col("Ratebid", K::Decimal, "1"), col("Rateask", K::Decimal, "1"),
                            col("Lastupdate", K::Date, kNow), bounded("Typ", "0", 0, 7), retired()},
                 .has_retired = true,
                 .stamp_field = "Lastupdate"});
    // Value is ordinary text because its secrecy varies by row; the store decides from
    // Propertyname whether to mask it. There is no Retired field, so lists show all settings.
    t.push_back({.type = kSettings,
                 .label = "setting",
                 .table = "settings",
                 .fields = {id(), required("Propertyname"), col("Value", K::Text),
                            col("Description", K::Text)}});
    // Accounts default to currency 1, so a currency with that id is expected to exist.
    t.push_back(
        {.type = kCurrency,
         .label = "currency",
         .table = "currency",
         .fields = {id(), required("Name"), retired()},
         .referenced_by = {{"accounts", "SELECT count(*) FROM account WHERE CurrencyId = ?1"}},
         .has_retired = true});
    // Read-only but with a default: the insert writes the current time and later updates leave it
    // alone.
    auto created = col("Created", K::Date, kNow);
    created.read_only = true;
    // A new person without further details starts as an active GUEST. An empty Credential in an
    // update keeps the stored one.
    t.push_back({.type = kPerson,
                 .label = "person",
                 .table = "person",
                 .fields = {id(), required("Mail"), col("Credential", K::Credential),
                            col("Privilege", K::Text, "GUEST"), created,
                            col("Active", K::Bool, "1"), retired()},
                 .has_retired = true});
    return t;
}

// The sizes are compared first because this form of std::equal reads as many characters of b as a
// has. The casts keep tolower defined for bytes above 127.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Built on the first call, which C++ makes safe across threads, and kept until the program ends.
const std::vector<EntityTable>& entity_tables() {
    static const std::vector<EntityTable> tables = build();
    return tables;
}

// Returns null for a type without a table, so callers must test the result.
const EntityTable* find_entity(int type) {
    for (const auto& t : entity_tables())
        if (t.type == type) return &t;
    return nullptr;
}

// Takes the first match, so two fields of one table must not have names that differ only in case.
// The result points into the given table and lives as long as it does.
const Field* find_field(const EntityTable& table, std::string_view wire) {
    for (const auto& f : table.fields)
        if (same_ignoring_case(f.wire, wire)) return &f;
    return nullptr;
}

}  // namespace brevant::engine::entities
