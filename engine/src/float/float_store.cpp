/*
 * Reads and writes the float's wallet, allowlist, nonces and withdrawals, and looks up coin
 * prices, through SQL on a database the caller passes in. Single-row lookups keep three outcomes
 * apart: an error, an empty optional when there is nothing to return, and a value. No function
 * here begins a transaction, so a caller that needs several calls to stand or fall together has to
 * arrange that itself. Expiry and period limits are compared inside SQL against the caller's text,
 * so stored and passed times must share one format whose text order is also its time order.
 */
#include "float/float_store.hpp"

#include "float/encoding.hpp"

namespace brevant::engine::float_wallet {

namespace {

using vault::SqlValue;

// NULL, or a value that is not text, comes back as nullopt.
std::optional<std::string> optional_text(const SqlValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

// Inverse of optional_text: nullopt is bound as SQL NULL, so an absent value stays distinct from
// an empty string.
SqlValue nullable(const std::optional<std::string>& v) {
    if (v) return *v;
    return nullptr;
}

// Reads by position, so indexes 0 to 8 must follow the order of kAllowlistColumns. The statement
// must stand on a row, that is, after a step() that gave true.
AllowlistRow allowlist_from(vault::Statement& st) {
    AllowlistRow r;
    r.id = st.column_int(0);
    r.chain = static_cast<int>(st.column_int(1));
    r.address = st.column_text(2);
    r.label = st.column_text(3);
    r.source = st.column_text(4);
    r.exchange_account = optional_text(st.column(5));
    r.exchange_network = optional_text(st.column(6));
    r.active_from = st.column_text(7);
    r.added_at = st.column_text(8);
    return r;
}

// Shared by load_allowlist and find_allowlist so that one row reader serves both; moving a column
// here needs the same move in allowlist_from. Proof and Signature are stored by insert_allowlist
// but not read back.
constexpr std::string_view kAllowlistColumns =
    "Id, Chain, Address, Label, Source, ExchangeAccount, ExchangeNetwork, ActiveFrom, AddedAt";

}  // namespace

// The wallet is the one row with Id 1, which insert_wallet writes. An empty optional means no
// wallet exists yet and is not an error.
std::expected<std::optional<WalletRow>, std::string> load_wallet(vault::Database& db) {
    auto st = db.prepare(
        "SELECT KdfSalt, KdfOps, KdfMem, SeedNonce, SeedCipher, BtcAddress, EthAddress, "
        "TronAddress, EverFunded FROM float_wallet WHERE Id = 1");
    if (!st) return std::unexpected(st.error());
    auto more = st->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<WalletRow>{};
    WalletRow row;
    // Salt, nonce and cipher are kept as hex text; text that does not decode becomes empty bytes
    // here, not an error.
    row.sealed.salt = from_hex(st->column_text(0)).value_or(Bytes{});
    // insert_wallet cast these unsigned limits to signed 64-bit integers for storage; casting back
    // gives the same value.
    row.sealed.limits.ops = static_cast<std::uint64_t>(st->column_int(1));
    row.sealed.limits.mem_bytes = static_cast<std::uint64_t>(st->column_int(2));
    row.sealed.nonce = from_hex(st->column_text(3)).value_or(Bytes{});
    row.sealed.cipher = from_hex(st->column_text(4)).value_or(Bytes{});
    row.addresses = {st->column_text(5), st->column_text(6), st->column_text(7)};
    row.ever_funded = st->column_int(8) != 0;
    return std::optional<WalletRow>(std::move(row));
}

// EverFunded starts at 0 whatever row.ever_funded says. The Id is fixed at 1 because load_wallet
// looks for that row alone.
std::expected<void, std::string> insert_wallet(vault::Database& db, const WalletRow& row,
                                               const std::string& now) {
    return db.run(
        "INSERT INTO float_wallet (Id, KdfSalt, KdfOps, KdfMem, SeedNonce, SeedCipher, BtcAddress, "
        "EthAddress, TronAddress, EverFunded, CreatedAt) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "?8, 0, ?9)",
        {to_hex(row.sealed.salt), static_cast<std::int64_t>(row.sealed.limits.ops),
         static_cast<std::int64_t>(row.sealed.limits.mem_bytes), to_hex(row.sealed.nonce),
         to_hex(row.sealed.cipher), row.addresses.btc, row.addresses.eth, row.addresses.tron, now});
}

// Stops at the first failure. The wallet row goes last, so if an earlier delete fails load_wallet
// still finds the wallet. Rows in float_withdrawal are left in place.
std::expected<void, std::string> delete_wallet(vault::Database& db) {
    for (auto sql : {"DELETE FROM float_allowlist_nonce", "DELETE FROM float_allowlist",
                     "DELETE FROM float_wallet"})
        if (auto r = db.run(sql); !r) return r;
    return {};
}

std::expected<std::vector<AllowlistRow>, std::string> load_allowlist(vault::Database& db) {
    auto st = db.prepare(std::string("SELECT ") + std::string(kAllowlistColumns) +
                         " FROM float_allowlist ORDER BY Id");
    if (!st) return std::unexpected(st.error());
    std::vector<AllowlistRow> out;
    for (;;) {
        // step() has three results: an error, false once the rows are used up, and true with a row
        // to read. An error midway discards the rows gathered so far.
        auto more = st->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        out.push_back(allowlist_from(*st));
    }
    return out;
}

std::expected<std::optional<AllowlistRow>, std::string> find_allowlist(vault::Database& db,
                                                                       std::int64_t id) {
    auto st = db.prepare(std::string("SELECT ") + std::string(kAllowlistColumns) +
                         " FROM float_allowlist WHERE Id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind({id}); !b) return std::unexpected(b.error());
    auto more = st->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<AllowlistRow>{};
    return std::optional<AllowlistRow>(allowlist_from(*st));
}

// The address is compared as passed, with no normalising here, so callers must use the form that
// was stored. ActiveFrom is not consulted: an entry counts whatever its start time.
std::expected<bool, std::string> allowlist_has(vault::Database& db, int chain,
                                               const std::string& address) {
    auto v = db.scalar("SELECT COUNT(*) FROM float_allowlist WHERE Chain = ?1 AND Address = ?2",
                       {std::int64_t{chain}, address});
    if (!v) return std::unexpected(v.error());
    const auto* n = *v ? std::get_if<std::int64_t>(&**v) : nullptr;
    return n && *n > 0;
}

// row.id is ignored; the database assigns the Id, which is returned.
std::expected<std::int64_t, std::string> insert_allowlist(vault::Database& db,
                                                          const AllowlistRow& row,
                                                          const std::string& proof,
                                                          const std::string& signature) {
    auto r = db.run(
        "INSERT INTO float_allowlist (Chain, Address, Label, Source, ExchangeAccount, "
        "ExchangeNetwork, Proof, Signature, ActiveFrom, AddedAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "?7, ?8, ?9, ?10)",
        {std::int64_t{row.chain}, row.address, row.label, row.source,
         nullable(row.exchange_account), nullable(row.exchange_network), proof, signature,
         row.active_from, row.added_at});
    if (!r) return std::unexpected(r.error());
    // SQLite keeps this value per connection, so no other insert may run on the same connection
    // between the two statements.
    auto id = db.scalar("SELECT last_insert_rowid()");
    if (!id || !*id) return std::unexpected(std::string("no id"));
    return std::get<std::int64_t>(**id);
}

// A DELETE that matches no row still succeeds in SQL, so the entry is looked up first to tell
// "removed" (true) from "was not there" (false).
std::expected<bool, std::string> delete_allowlist(vault::Database& db, std::int64_t id) {
    auto found = find_allowlist(db, id);
    if (!found) return std::unexpected(found.error());
    if (!*found) return false;
    if (auto r = db.run("DELETE FROM float_allowlist WHERE Id = ?1", {id}); !r)
        return std::unexpected(r.error());
    return true;
}

// Requires keep >= 1. SQLite takes a negative LIMIT as no limit, so a keep of 0 would give LIMIT
// -1 and prune nothing.
std::expected<void, std::string> insert_nonce(vault::Database& db, const std::string& nonce,
                                              const NonceRow& row, const std::string& now,
                                              int keep) {
    // A nonce whose expiry equals now already counts as expired. These go first so that they take
    // up none of the places counted below.
    if (auto r = db.run("DELETE FROM float_allowlist_nonce WHERE ExpiresAt <= ?1", {now}); !r)
        return r;
    // Leaves keep - 1 rows, those that expire last, to make room for the new one. With keep = 5
    // and 7 live nonces, 4 stay and the insert brings the table to 5.
    if (auto r = db.run("DELETE FROM float_allowlist_nonce WHERE Nonce NOT IN (SELECT Nonce FROM "
                        "float_allowlist_nonce ORDER BY ExpiresAt DESC LIMIT ?1)",
                        {std::int64_t{keep - 1}});
        !r)
        return r;
    return db.run(
        "INSERT INTO float_allowlist_nonce (Nonce, Chain, Address, Message, ExpiresAt) VALUES "
        "(?1, ?2, ?3, ?4, ?5)",
        {nonce, std::int64_t{row.chain}, row.address, row.message, row.expires_at});
}

// Neither checks the expiry nor uses up the nonce: the caller has to compare expires_at and call
// delete_nonce.
std::expected<std::optional<NonceRow>, std::string> find_nonce(vault::Database& db,
                                                               const std::string& nonce) {
    auto st = db.prepare(
        "SELECT Chain, Address, Message, ExpiresAt FROM float_allowlist_nonce WHERE Nonce = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind({nonce}); !b) return std::unexpected(b.error());
    auto more = st->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<NonceRow>{};
    return std::optional<NonceRow>(NonceRow{static_cast<int>(st->column_int(0)), st->column_text(1),
                                            st->column_text(2), st->column_text(3)});
}

std::expected<void, std::string> delete_nonce(vault::Database& db, const std::string& nonce) {
    return db.run("DELETE FROM float_allowlist_nonce WHERE Nonce = ?1", {nonce});
}

// Only fee_usd can be missing, and it is then stored as NULL; the other texts are stored as given,
// even when empty.
std::expected<void, std::string> insert_withdrawal(vault::Database& db, const WithdrawalRow& row) {
    return db.run(
        "INSERT INTO float_withdrawal (Utc, Asset, Amount, ToAddress, Chain, TxHash, Fee, "
        "FeeAsset, "
        "FeeUsd, UsdValue) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {row.utc, row.asset, row.amount, row.to_address, std::int64_t{row.chain}, row.tx_hash,
         row.fee, row.fee_asset,
         row.fee_usd ? vault::SqlValue(*row.fee_usd) : vault::SqlValue(nullptr), row.usd_value});
}

// Gives one text per withdrawal. A NULL value becomes an empty string instead of dropping out, so
// the caller can still see a withdrawal that has no dollar value.
std::expected<std::vector<std::string>, std::string> withdrawal_values_since(
    vault::Database& db, const std::string& since) {
    return db.texts("SELECT COALESCE(UsdValue, '') FROM float_withdrawal WHERE Utc >= ?1", {since});
}

// The newest row wins across all three quote currencies, so a later USDT bid is chosen over an
// earlier USD one. Coin names match in either case, and retired rates are skipped.
std::expected<std::optional<std::string>, std::string> usd_rate(vault::Database& db,
                                                                const std::string& coin) {
    auto v = db.scalar(
        "SELECT Ratebid FROM rates WHERE Retired = 0 AND upper(C1) = upper(?1) AND upper(C2) IN "
        "('USD', 'USDT', 'USDC') ORDER BY Lastupdate DESC LIMIT 1",
        {coin});
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<std::string>{};
    // A bid that is NULL, empty or not text counts as no rate; there is no fallback to an older
    // row.
    if (const auto* text = std::get_if<std::string>(&**v); text && !text->empty())
        return std::optional<std::string>(*text);
    return std::optional<std::string>{};
}

}  // namespace brevant::engine::float_wallet
