/*
 * Gives the spending code its common base: it runs SQL with database errors turned into refusals,
 * converts column values to integers, text and JSON, checks the account and category a booking
 * names, and changes amounts into and out of USD. A conversion asks usd_rate for a stored rate,
 * then multiplies or divides by it. Nothing is remembered between calls, and no function here
 * opens a transaction, so a caller whose steps must stand or fall together opens one first.
 */
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>

#include "spending/ledger.hpp"

namespace brevant::engine::spending {

namespace json = boost::json;

Failure bad_request(std::string detail, std::string code, json::object params) {
    return Failure{400, std::move(detail), std::move(code), std::move(params)};
}

Failure storage_failure(const std::string& error) {
    return Failure{
        500, "The ledger could not be read or written: " + error, "spending.storage", {}};
}

// Cells are read by position, so `columns` must match the SELECT list, and callers index each Row
// in that same order.
Result<std::vector<Row>> query(Database& db, int columns, std::string_view sql,
                               const std::vector<SqlValue>& params) {
    auto st = db.prepare(sql);
    if (!st) return std::unexpected(storage_failure(st.error()));
    if (auto b = st->bind(params); !b) return std::unexpected(storage_failure(b.error()));
    std::vector<Row> rows;
    for (;;) {
        auto more = st->step();
        if (!more) return std::unexpected(storage_failure(more.error()));
        // A false step means the rows are used up; a SELECT that finds nothing gives an empty
        // vector, not a refusal.
        if (!*more) break;
        Row row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) row.push_back(st->column(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<void> run(Database& db, std::string_view sql, const std::vector<SqlValue>& params) {
    if (auto r = db.run(sql, params); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

// SQLite keeps this number per connection and a later insert replaces it, so read it straight
// after the insert on the same `db`.
Result<std::int64_t> last_insert_id(Database& db) {
    return sqlite3_last_insert_rowid(db.handle());
}

SqlValue nullable(const std::optional<std::int64_t>& v) {
    if (v) return SqlValue(*v);
    return SqlValue(nullptr);
}

SqlValue nullable(const std::optional<std::string>& v) {
    if (v) return SqlValue(*v);
    return SqlValue(nullptr);
}

std::string now_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01. The zero padding
    // makes these texts sort in time order.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Text is not parsed: a value holding "5" gives the fallback, as null does.
std::int64_t as_int(const SqlValue& v, std::int64_t fallback) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
    return fallback;
}

std::optional<std::int64_t> as_opt_int(const SqlValue& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
    return std::nullopt;
}

std::string as_text(const SqlValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    return {};
}

json::value to_json(const SqlValue& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
    if (const auto* s = std::get_if<std::string>(&v)) return json::string(*s);
    return nullptr;
}

// Text keeps the amount exact in JSON: 125000 units become "12.50".
json::value money_json(const SqlValue& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return json::string(format_money(*n));
    return nullptr;
}

namespace {

// account_of reads these columns by position. The text ends inside its WHERE clause, so callers
// can append either a further AND or an ORDER BY. An account drops out when it or its wallet is
// retired.
constexpr std::string_view kAccountSelect = R"sql(
SELECT a.Id, a.Description, w.Name, c.Name, a.CurrencyId
FROM account a JOIN wallet w ON w.Id = a.WalletId JOIN currency c ON c.Id = a.CurrencyId
WHERE a.Retired = 0 AND w.Retired = 0 AND a.Typ IN (0, 2))sql";

SpendingAccount account_of(const Row& r) {
    return SpendingAccount{as_int(r[0]), as_text(r[1]), as_text(r[2]), as_text(r[3]), as_int(r[4])};
}

// Both rates of a row brought to one scale; the mid when both are set, else the one that is.
std::optional<Decimal> mid_rate(const std::string& bid_text, const std::string& ask_text) {
    // An unreadable, zero or negative side counts as not set; with neither side set the result is
    // empty.
    auto bid = parse_decimal(bid_text), ask = parse_decimal(ask_text);
    if (bid && bid->digits <= 0) bid.reset();
    if (ask && ask->digits <= 0) ask.reset();
    if (!bid) return ask;
    if (!ask) return bid;
    // Bid 1.08 and ask 1.0825 meet at scale 4 as 10800 and 10825; their sum 21625 times 5 at scale
    // 5 is 1.08125.
    const int scale = std::max(bid->scale, ask->scale);
    auto widen = [scale](Decimal d) {
        while (d.scale < scale) {
            d.digits *= 10;
            ++d.scale;
        }
        return d;
    };
    const Decimal b = widen(*bid), a = widen(*ask);
    // One more decimal keeps the half exact.
    return Decimal{(b.digits + a.digits) * 5, scale + 1};
}

}  // namespace

Result<std::vector<SpendingAccount>> spending_accounts(Database& db) {
    auto rows = query(db, 5, std::string(kAccountSelect) + " ORDER BY w.Name, a.Description, a.Id");
    if (!rows) return std::unexpected(rows.error());
    std::vector<SpendingAccount> out;
    for (const auto& r : *rows) out.push_back(account_of(r));
    return out;
}

Result<std::optional<SpendingAccount>> find_spending_account(Database& db, std::int64_t id) {
    auto rows = query(db, 5, std::string(kAccountSelect) + " AND a.Id = ?", {id});
    if (!rows) return std::unexpected(rows.error());
    // Empty covers an unknown id as well as a retired account or one of another type; a database
    // error is the outer failure instead.
    if (rows->empty()) return std::optional<SpendingAccount>{};
    return std::optional<SpendingAccount>{account_of(rows->front())};
}

json::object account_json(const SpendingAccount& a) {
    return json::object{{"Id", a.id},
                        {"Name", a.name},
                        {"WalletName", a.wallet},
                        {"Currency", a.currency},
                        {"CurrencyId", a.currency_id}};
}

Result<SpendingAccount> booking_account(Database& db, const std::optional<std::int64_t>& id,
                                        std::string_view missing, std::string_view missing_code) {
    if (!id) return std::unexpected(bad_request(std::string(missing), std::string(missing_code)));
    auto account = find_spending_account(db, *id);
    if (!account) return std::unexpected(account.error());
    if (!*account)
        return std::unexpected(bad_request(
            "This account cannot take bookings. Only manual checking and stablecoin accounts can.",
            "spending.account_not_spending"));
    return **account;
}

Result<std::optional<std::int64_t>> booking_category(Database& db,
                                                     const std::optional<std::int64_t>& id,
                                                     int kind) {
    // Zero and negative ids count as no category, just like an absent one.
    if (!id || *id <= 0) return std::optional<std::int64_t>{};
    auto kind_of = db.scalar("SELECT Kind FROM spending_category WHERE Id = ?", {*id});
    if (!kind_of) return std::unexpected(storage_failure(kind_of.error()));
    if (!*kind_of)
        return std::unexpected(
            bad_request("The category does not exist.", "spending.category_unknown"));
    if (as_int(**kind_of) != kind)
        return std::unexpected(
            bad_request(kind == 1 ? "Choose an expense category." : "Choose an income category.",
                        "spending.category_kind"));
    return id;
}

Result<Decimal> usd_rate(Database& db, const std::string& currency, Day day) {
    std::string cur = currency;
    // toupper is undefined for most negative values, which a plain char can hold; hence the
    // unsigned parameter.
    std::ranges::transform(cur, cur.begin(), [](unsigned char c) { return std::toupper(c); });
    if (cur == "USD") return Decimal{1, 0};
    const std::string d = format_day(day);
    // The latest rate of the day or before it; else the earliest one after it. A direct
    // quote (XXX/USD) wins over the inverse one of the same time.
    auto rows = query(db, 3, R"sql(
SELECT Ratebid, Rateask, upper(C1) = ?1 AS direct FROM rates
WHERE Retired = 0 AND ((upper(C1) = ?1 AND upper(C2) = 'USD') OR (upper(C1) = 'USD' AND upper(C2) = ?1))
ORDER BY CASE WHEN substr(Lastupdate, 1, 10) <= ?2 THEN 0 ELSE 1 END,
         CASE WHEN substr(Lastupdate, 1, 10) <= ?2 THEN Lastupdate END DESC,
         Lastupdate, direct DESC)sql",
                      {cur, d});
    if (!rows) return std::unexpected(rows.error());
    // Rows come best first. One without a usable side is passed over, so a less fitting row can
    // still answer.
    for (const auto& r : *rows) {
        auto mid = mid_rate(as_text(r[0]), as_text(r[1]));
        if (!mid) continue;
        if (as_int(r[2]) == 1) return *mid;
        // USD/XXX: the USD value of one XXX is its inverse, kept to 16 decimals.
        Decimal inverse{0, 16};
        // A USD/XXX mid of 1.25 is 125 at scale 2: 10^18 / 125 = 8 × 10^15, which at scale 16
        // reads 0.8.
        __int128 num = 1;
        for (int i = 0; i < 16 + mid->scale; ++i) num *= 10;
        inverse.digits = divide_half_even(num, mid->digits);
        // A quote so large that its inverse rounds to zero is no use as a factor; the search goes
        // on.
        if (inverse.digits > 0) return inverse;
    }
    return std::unexpected(
        bad_request("There is no USD rate for " + currency + ". Add one under Rates first.",
                    "spending.no_rate", {{"currency", currency}}));
}

Result<Units> to_usd(Database& db, Units amount, const std::string& currency, Day day) {
    auto rate = usd_rate(db, currency, day);
    if (!rate) return std::unexpected(rate.error());
    auto v = multiply(amount, *rate);
    // usd_rate gives only rates above zero, so an empty product can only mean that the limit was
    // passed.
    if (!v) return std::unexpected(bad_request("The amount is too large.", "spending.too_large"));
    return *v;
}

Result<Units> from_usd(Database& db, Units usd, const std::string& currency, Day day) {
    auto rate = usd_rate(db, currency, day);
    if (!rate) return std::unexpected(rate.error());
    // Only the quotient is rounded: 108.00 USD at a rate of 1.25 gives 86.40.
    auto v = divide(usd, *rate);
    if (!v) return std::unexpected(bad_request("The amount is too large.", "spending.too_large"));
    return *v;
}

}  // namespace brevant::engine::spending
