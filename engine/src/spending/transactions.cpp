/*
 * Stores, changes and reads the rows of spending_txn. A create or update checks its JSON input,
 * derives the missing amounts and then writes inside a database transaction that measures the
 * affected budgets before and after, so the result can carry alerts. Listing and export share one
 * filter, one WHERE builder and one column list whose positions the row readers rely on. Status 1
 * marks a booked row and 2 a pending one; Voided is a separate flag, and a voided row stays in the
 * table. Problems travel back as Failure values, with the first one found ending the operation.
 */
#include <fmt/format.h>

#include <charconv>
#include <chrono>

#include "spending/csv.hpp"
#include "spending/json_input.hpp"
#include "spending/ledger.hpp"
#include "statement_import/rules_store.hpp"

namespace brevant::engine::spending {

namespace json = boost::json;

namespace {

// Upper limit of one page; a larger take is refused, not cut down.
constexpr std::int64_t kMaxTake = 1000;
// Applies to each id list. Account ids are bound twice, so full account and category lists add 2 *
// 500 + 500 = 1500 parameters to a query.
constexpr std::size_t kMaxFilterIds = 500;
// Counted in characters, not bytes, as utf8_length does the measuring.
constexpr std::size_t kMaxFilterText = 200;

// Checked input on its way to the table. A transfer has a target and no category; the other kinds
// have no target. amount_base and, for a transfer, target_amount may still be empty after
// read_input, and derive must fill them before the row is written.
struct Input {
    TxnKind kind = TxnKind::Expense;
    SpendingAccount account;
    std::optional<SpendingAccount> target;
    std::optional<std::int64_t> category_id;
    Units amount = 0;
    std::optional<Units> target_amount;
    std::optional<Units> amount_base;
    Day day;
    std::optional<std::string> payee, memo;
};

Failure refusal(std::string detail, std::string code) {
    return bad_request(std::move(detail), std::move(code));
}

// Reads and checks a transaction input in the order the booking forms check it.
Result<Input> read_input(Database& db, const json::object& body, bool with_base) {
    // Members are checked one after another and the first failure is returned, so moving a block
    // changes which message the user sees for a form with several mistakes.
    Input in;
    auto kind = int_member(body, "Kind");
    if (!kind) return std::unexpected(kind.error());
    // Two layers are tested throughout this function: the outer result says whether the member
    // could be read, the inner optional whether it was there. The range 1 to 3 must hold before
    // the cast to TxnKind below.
    if (!*kind || **kind < 1 || **kind > 3)
        return std::unexpected(refusal("Choose the kind of the transaction.", "spending.kind"));
    in.kind = static_cast<TxnKind>(**kind);

    auto amount = money_member(body, "Amount");
    if (!amount) return std::unexpected(amount.error());
    if (!*amount || **amount <= 0)
        return std::unexpected(
            refusal("Enter an amount greater than zero", "spending.amount_positive"));
    in.amount = **amount;

    auto account_id = int_member(body, "AccountId");
    if (!account_id) return std::unexpected(account_id.error());
    // The possibly empty id is handed on together with the message and code to refuse with, so
    // there is no separate test for a missing account here.
    auto account = booking_account(db, *account_id, "Choose an account", "spending.account");
    if (!account) return std::unexpected(account.error());
    in.account = *account;

    const auto* date = body.if_contains("OccurredOn");
    std::optional<Day> day;
    // A time after the date is dropped: "2024-03-15T08:00" is read as 2024-03-15. A missing,
    // non-text or impossible date ends in the same message.
    if (date && date->is_string())
        day = parse_day(std::string_view(date->as_string()).substr(0, 10));
    if (!day) return std::unexpected(refusal("Choose a date", "spending.date"));
    in.day = *day;

    // Read for each kind, so an unreadable TargetAmount refuses even an expense, although the
    // value is used only for transfers between currencies.
    auto target_amount = money_member(body, "TargetAmount");
    if (!target_amount) return std::unexpected(target_amount.error());
    if (in.kind == TxnKind::Transfer) {
        auto target_id = int_member(body, "TargetAccountId");
        if (!target_id) return std::unexpected(target_id.error());
        if (!*target_id)
            return std::unexpected(refusal("Choose the target account", "spending.target"));
        // Compared by id before the target is looked up, so a transfer to itself gets its own
        // message.
        if (**target_id == in.account.id)
            return std::unexpected(
                refusal("Source and target accounts must differ", "spending.target_same"));
        auto target = booking_account(db, *target_id, "", "");
        if (!target) return std::unexpected(target.error());
        in.target = *target;
        // Within one currency the amount received is the amount sent, and a TargetAmount from the
        // client is ignored. Between currencies a given amount must be positive, and a missing one
        // is left for derive to convert.
        if (in.target->currency_id == in.account.currency_id) {
            in.target_amount = in.amount;
        } else if (*target_amount) {
            if (**target_amount <= 0)
                return std::unexpected(
                    refusal("Enter the amount received", "spending.target_amount"));
            in.target_amount = **target_amount;
        }
    } else {
        auto category = int_member(body, "CategoryId");
        if (!category) return std::unexpected(category.error());
        // The kind goes along so that the category is checked against it. The checked value, not
        // the raw input, is what gets stored.
        auto checked = booking_category(db, *category, static_cast<int>(in.kind));
        if (!checked) return std::unexpected(checked.error());
        in.category_id = *checked;
    }

    auto payee = trimmed_member(body, "Payee", kMaxPayeeChars);
    if (!payee) return std::unexpected(payee.error());
    in.payee = *payee;
    auto memo = trimmed_member(body, "Memo", kMaxMemoChars);
    if (!memo) return std::unexpected(memo.error());
    in.memo = *memo;

    // Only an update reads AmountBase, which lets an edit keep its USD amount. Zero or a negative
    // value is not refused; it counts as missing, and derive converts anew.
    if (with_base) {
        auto base = money_member(body, "AmountBase");
        if (!base) return std::unexpected(base.error());
        if (*base && **base > 0) in.amount_base = **base;
    }
    return in;
}

// Fills what the engine derives: the USD amount and, between currencies, the amount received.
Result<void> derive(Database& db, Input& in) {
    // The USD amount must come first because the amount received is computed from it. If 1 EUR is
    // 1.10 USD and 1 GBP is 1.25 USD on that day, 110 EUR becomes 121 USD and then 96.80 GBP. A
    // USD amount already given by the client is kept and so also sets the amount received.
    if (!in.amount_base) {
        auto base = to_usd(db, in.amount, in.account.currency, in.day);
        if (!base) return std::unexpected(base.error());
        in.amount_base = *base;
    }
    if (in.target && !in.target_amount) {
        auto received = from_usd(db, *in.amount_base, in.target->currency, in.day);
        if (!received) return std::unexpected(received.error());
        in.target_amount = *received;
    }
    return {};
}

// The part of a row needed to judge whether it may change and which budget it belongs to.
struct Stored {
    int kind = 0, status = 0;
    bool voided = false;
    std::optional<std::int64_t> category_id;
    std::string day;
};

// Has three outcomes: a failure when the query fails, an empty optional when no row has the id,
// and otherwise the row. The number passed to query is the column count, and the indexes below
// follow the SELECT order; change them together.
Result<std::optional<Stored>> load(Database& db, std::int64_t id) {
    auto rows = query(db, 5,
                      "SELECT Kind, Status, Voided, CategoryId, OccurredOn FROM spending_txn WHERE "
                      "Id = ?",
                      {id});
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<Stored>{};
    const auto& r = rows->front();
    return std::optional<Stored>{Stored{static_cast<int>(as_int(r[0])),
                                        static_cast<int>(as_int(r[1])), as_int(r[2]) != 0,
                                        as_opt_int(r[3]), as_text(r[4])}};
}

Failure not_found() {
    return Failure{404, "The transaction does not exist.", "spending.txn_unknown", {}};
}

// Names the budget a row counts towards: category and month, "2024-03-15" giving "2024-03".
// Income, transfers and rows without a category touch no budget and give an empty list.
std::vector<BudgetKey> budget_keys(int kind, const std::optional<std::int64_t>& category,
                                   std::string_view day) {
    if (kind != 1 || !category) return {};
    return {BudgetKey{*category, std::string(day.substr(0, 7))}};
}

// Runs one write inside a transaction, with the budgets it touches measured before and after.
template <class Write>
Result<WriteResult> with_alerts(Database& db, std::vector<BudgetKey> keys, Write&& write) {
    // The commit is reached only when both measurements and the write succeeded; each earlier
    // return leaves without it. The write callback must use the same db to take part in this
    // transaction.
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    // Has to run before the write, since crossed_alerts needs the old use to tell a limit crossed
    // just now from one that was already exceeded.
    auto before = budget_use(db, keys);
    if (!before) return std::unexpected(before.error());
    auto written = write();
    if (!written) return std::unexpected(written.error());
    // Measured before the commit, so a failure here still stops the write from being committed.
    auto alerts = crossed_alerts(db, *before);
    if (!alerts) return std::unexpected(alerts.error());
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return WriteResult{*written, std::move(*alerts)};
}

// The WHERE clause of a filter and its parameters.
std::pair<std::string, std::vector<SqlValue>> where_of(const TxnFilter& f) {
    // The condition that is always true lets each filter below start with AND. Values are bound by
    // position, so each block must add its parameters in the order of its question marks. The text
    // expects spending_txn under the alias t.
    std::string sql = " WHERE 1 = 1";
    std::vector<SqlValue> p;
    if (f.status) {
        sql += " AND t.Status = ?";
        p.emplace_back(static_cast<std::int64_t>(*f.status));
    }
    // Dates are compared as text, which matches calendar order because they are written year first
    // with fixed width. Both ends are included.
    if (f.from) {
        sql += " AND t.OccurredOn >= ?";
        p.emplace_back(*f.from);
    }
    if (f.to) {
        sql += " AND t.OccurredOn <= ?";
        p.emplace_back(*f.to);
    }
    if (!f.include_voided) sql += " AND t.Voided = 0";
    if (f.kind) {
        sql += " AND t.Kind = ?";
        p.emplace_back(static_cast<std::int64_t>(*f.kind));
    }
    // Writes the marks and also appends the ids to p, so each call must go with exactly one IN
    // list in the text. Ids 3 and 7 give "(?, ?)" and two parameters.
    auto in_list = [&](const std::vector<std::int64_t>& ids) {
        std::string marks;
        for (const auto id : ids) {
            marks += marks.empty() ? "?" : ", ?";
            p.emplace_back(id);
        }
        return "(" + marks + ")";
    };
    if (!f.account_ids.empty()) {
        // A transfer matches from either side. The list is used twice and so bound twice: accounts
        // 3 and 7 add the parameters 3, 7, 3, 7.
        sql += " AND (t.AccountId IN " + in_list(f.account_ids);
        sql += " OR t.TargetAccountId IN " + in_list(f.account_ids) + ")";
    }
    if (!f.category_ids.empty()) sql += " AND t.CategoryId IN " + in_list(f.category_ids);
    if (!f.text.empty()) {
        std::string pattern = "%";
        for (const char c : f.text) {
            // Escapes the LIKE wildcards and the escape character itself, so they are searched for
            // literally. The text 50%_a becomes the pattern %50\%\_a%, where only the outer
            // percent signs match freely.
            if (c == '%' || c == '_' || c == '\\') pattern += '\\';
            pattern += c;
        }
        pattern += '%';
        sql += " AND (t.Payee LIKE ? ESCAPE '\\' OR t.Memo LIKE ? ESCAPE '\\')";
        p.emplace_back(pattern);
        p.emplace_back(pattern);
    }
    return {sql, p};
}

// The order of these columns is a contract: txn_json and export_csv read them by position. Target
// account, wallet and currency use LEFT JOIN because only transfers have them; an inner join would
// drop the other rows. export_csv also searches for the line break before FROM, so keep it.
constexpr std::string_view kTxnColumns = R"sql(
SELECT t.Id, t.Kind, t.AccountId, t.TargetAccountId, t.CategoryId, t.Amount, t.TargetAmount,
       t.AmountBase, t.OccurredOn, t.Payee, t.Memo, t.Status, t.Voided, t.RecurringId,
       w.Name || ' / ' || a.Description, c.Name, tw.Name || ' / ' || ta.Description, tc.Name
FROM spending_txn t
JOIN account a ON a.Id = t.AccountId JOIN wallet w ON w.Id = a.WalletId
JOIN currency c ON c.Id = a.CurrencyId
LEFT JOIN account ta ON ta.Id = t.TargetAccountId LEFT JOIN wallet tw ON tw.Id = ta.WalletId
LEFT JOIN currency tc ON tc.Id = ta.CurrencyId)sql";
// Must equal the number of columns selected above, with the last one at index 17.
constexpr int kTxnColumnCount = 18;

// Turns one row of kTxnColumns into its JSON form. Amounts go through money_json instead of being
// sent as raw integers, and Voided becomes a boolean.
json::object txn_json(const Row& r) {
    return json::object{{"Id", to_json(r[0])},
                        {"Kind", to_json(r[1])},
                        {"AccountId", to_json(r[2])},
                        {"TargetAccountId", to_json(r[3])},
                        {"CategoryId", to_json(r[4])},
                        {"Amount", money_json(r[5])},
                        {"TargetAmount", money_json(r[6])},
                        {"AmountBase", money_json(r[7])},
                        {"OccurredOn", to_json(r[8])},
                        {"Payee", to_json(r[9])},
                        {"Memo", to_json(r[10])},
                        {"Status", to_json(r[11])},
                        {"Voided", as_int(r[12]) != 0},
                        {"RecurringId", to_json(r[13])},
                        {"AccountName", to_json(r[14])},
                        {"Currency", to_json(r[15])},
                        {"TargetAccountName", to_json(r[16])},
                        {"TargetCurrency", to_json(r[17])}};
}

// Splits a comma list, skipping blank parts: "3, 7,,9" gives 3, 7 and 9. A part that is not a
// whole number, or too many ids, clears ok; the scan still goes on, so the returned list is usable
// only while ok is true.
std::vector<std::int64_t> parse_ids(std::string_view text, bool& ok) {
    std::vector<std::int64_t> out;
    ok = true;
    std::size_t i = 0;
    // The position may equal the length, which handles a trailing comma: after "3," one last empty
    // part is taken, skipped, and the loop ends.
    while (i <= text.size() && !text.empty()) {
        const auto comma = text.find(',', i);
        const std::string part = trim(
            text.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
        if (!part.empty()) {
            std::int64_t v = 0;
            auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
            if (ec != std::errc() || end != part.data() + part.size()) ok = false;
            out.push_back(v);
        }
        if (comma == std::string_view::npos) break;
        i = comma + 1;
    }
    if (out.size() > kMaxFilterIds) ok = false;
    return out;
}

}  // namespace

// Builds a filter from query parameters and returns the first invalid one as a failure. A missing
// or blank parameter sets no condition. skip and take are looked at only when paged is set.
Result<TxnFilter> parse_filter(const std::map<std::string, std::string>& q, bool paged) {
    TxnFilter f;
    auto get = [&](const char* name) -> std::optional<std::string> {
        auto it = q.find(name);
        if (it == q.end() || trim(it->second).empty()) return std::nullopt;
        return trim(it->second);
    };
    // Pairs each parameter name with the field it fills, so both dates share one check. The day is
    // validated but kept as its first ten characters, the form where_of compares with.
    for (auto [name, slot] : {std::pair{"from", &f.from}, std::pair{"to", &f.to}}) {
        if (auto v = get(name)) {
            if (!parse_day(v->substr(0, 10)))
                return std::unexpected(bad_request("Choose a date", "spending.date"));
            *slot = v->substr(0, 10);
        }
    }
    for (auto [name, slot] :
         {std::pair{"accountIds", &f.account_ids}, std::pair{"categoryIds", &f.category_ids}}) {
        if (auto v = get(name)) {
            // A list of only commas passes and stays empty, which where_of treats as no
            // restriction.
            bool ok = true;
            *slot = parse_ids(*v, ok);
            if (!ok)
                return std::unexpected(
                    bad_request("The list of ids is not valid.", "spending.ids"));
        }
    }
    // Reads an optional whole number between lo and hi, both included. Absence is a success with
    // an empty optional, so callers can tell it from a bad value such as "2x" or one out of range.
    auto small_int = [&](const char* name, int lo, int hi) -> Result<std::optional<int>> {
        auto v = get(name);
        if (!v) return std::optional<int>{};
        int n = 0;
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
        if (ec != std::errc() || end != v->data() + v->size() || n < lo || n > hi)
            return std::unexpected(
                bad_request("The parameter " + std::string(name) + " is not valid.",
                            "spending.parameter", {{"name", name}}));
        return std::optional<int>{n};
    };
    auto kind = small_int("kind", 1, 3);
    if (!kind) return std::unexpected(kind.error());
    f.kind = *kind;
    auto status = small_int("status", 1, 2);
    if (!status) return std::unexpected(status.error());
    f.status = *status;
    if (auto v = get("text")) {
        if (utf8_length(*v) > kMaxFilterText)
            return std::unexpected(bad_request("The search text is too long.", "spending.text"));
        f.text = *v;
    }
    // Voided rows are hidden unless the value is exactly "true" after trimming.
    f.include_voided = get("includeVoided").value_or("false") == "true";
    if (paged) {
        auto skip = small_int("skip", 0, 1'000'000'000);
        if (!skip) return std::unexpected(skip.error());
        auto take = small_int("take", 1, static_cast<int>(kMaxTake));
        if (!take) return std::unexpected(take.error());
        // Without parameters this gives the first 50 rows; skip=100 with take=50 gives rows 101 to
        // 150.
        f.skip = skip->value_or(0);
        f.take = take->value_or(50);
    }
    return f;
}

Result<json::object> list_transactions(Database& db, const TxnFilter& f) {
    // One WHERE clause serves both the totals and the page, so the sums cover the whole filter
    // result and not just the rows shown.
    auto [where, params] = where_of(f);
    // Voided rows count towards Total when the filter lets them in but never add to the sums.
    // Transfers are in neither sum, as they only move money between accounts.
    auto totals = query(db, 3,
                        "SELECT COUNT(*), "
                        "SUM(CASE WHEN t.Kind = 2 AND t.Voided = 0 THEN t.AmountBase ELSE 0 END), "
                        "SUM(CASE WHEN t.Kind = 1 AND t.Voided = 0 THEN t.AmountBase ELSE 0 END) "
                        "FROM spending_txn t" +
                            where,
                        params);
    if (!totals) return std::unexpected(totals.error());
    // A copy, because LIMIT and OFFSET need two more values after those of the filter. The inner
    // SELECT has its own t, which is why the same clause fits there. The outer query sorts again,
    // as a join does not promise to keep the inner order.
    auto page_params = params;
    page_params.emplace_back(f.take);
    page_params.emplace_back(f.skip);
    // The page's ids come from the index alone; only those rows are then read in full.
    auto rows = query(db, kTxnColumnCount,
                      std::string(kTxnColumns) +
                          " JOIN (SELECT t.Id AS PageId FROM spending_txn t" + where +
                          " ORDER BY t.OccurredOn DESC, t.Id DESC LIMIT ? OFFSET ?) page"
                          " ON page.PageId = t.Id ORDER BY t.OccurredOn DESC, t.Id DESC",
                      page_params);
    if (!rows) return std::unexpected(rows.error());
    json::array items;
    for (const auto& r : *rows) items.push_back(txn_json(r));
    // An aggregate without GROUP BY returns one row even when nothing matches, so front is valid
    // here.
    const auto& t = totals->front();
    // Subtracted as integers and formatted afterwards: 1500.00 income and 420.50 expense give a
    // net of 1079.50.
    const Units income = as_int(t[1]), expense = as_int(t[2]);
    return json::object{{"Total", as_int(t[0])},
                        {"Items", std::move(items)},
                        {"Totals", json::object{{"Income", format_money(income)},
                                                {"Expense", format_money(expense)},
                                                {"Net", format_money(income - expense)}}}};
}

Result<std::string> export_csv(Database& db, const TxnFilter& f) {
    auto [where, params] = where_of(f);
    // The category's own name and key follow the usual columns.
    std::string sql = std::string(kTxnColumns);
    // The extra columns go in directly before FROM, after the existing ones, so indexes 0 to 17
    // keep their meaning and the new ones are 18 and 19. That is also why the column count below
    // grows by two.
    const auto from = sql.find("\nFROM");
    sql.insert(from, ", k.Name, k.SystemKey");
    // The join must come before the WHERE clause. It is a LEFT JOIN so that transfers, which have
    // no category, stay in the export. Rows run from oldest to newest, the reverse of the list.
    sql += " LEFT JOIN spending_category k ON k.Id = t.CategoryId" + where +
           " ORDER BY t.OccurredOn, t.Id";
    auto rows = query(db, kTxnColumnCount + 2, sql, params);
    if (!rows) return std::unexpected(rows.error());
    // Indexed by the stored kind; the empty first entry also serves values outside 1 to 3.
    static constexpr std::string_view kKinds[] = {"", "Expense", "Income", "Transfer"};
    std::string out;
    // These headings and the fields of each row below must keep the same number and order.
    append_csv_row(
        out, {"Date", "Kind", "Account", "Currency", "Amount", "Target account", "Target currency",
              "Target amount", "USD", "Category", "Payee", "Memo", "Status", "Voided"});
    for (const auto& r : *rows) {
        const auto kind = as_int(r[1]);
        // A category's own name wins. Only when it is blank does the label for its system key take
        // its place.
        std::string category = as_text(r[18]);
        if (trim(category).empty() && !as_text(r[19]).empty())
            category = system_label(as_text(r[19]));
        // Tells a missing amount from zero: a NULL, such as the target amount of an expense, gives
        // an empty cell.
        auto money = [](const SqlValue& v) {
            return std::holds_alternative<std::int64_t>(v) ? format_money(std::get<std::int64_t>(v))
                                                           : std::string();
        };
        append_csv_row(out,
                       {as_text(r[8]), std::string(kKinds[kind >= 1 && kind <= 3 ? kind : 0]),
                        as_text(r[14]), as_text(r[15]), money(r[5]), as_text(r[16]), as_text(r[17]),
                        money(r[6]), money(r[7]), category, as_text(r[9]), as_text(r[10]),
                        as_int(r[11]) == 2 ? "Pending" : "Booked", as_int(r[12]) ? "Yes" : "No"});
    }
    return out;
}

Result<WriteResult> create_transaction(Database& db, const json::object& body) {
    // AmountBase from the client is not read here; a new booking gets its USD amount from derive.
    // Checks and conversion finish before the database transaction begins.
    auto in = read_input(db, body, false);
    if (!in) return std::unexpected(in.error());
    if (auto d = derive(db, *in); !d) return std::unexpected(d.error());
    // The same text forms the budget month and the stored date, so the two cannot disagree.
    const std::string day = format_day(in->day);
    return with_alerts(
        db, budget_keys(static_cast<int>(in->kind), in->category_id, day),
        [&]() -> Result<std::int64_t> {
            if (auto r = run(
                    db,
                    "INSERT INTO spending_txn (Kind, AccountId, TargetAccountId, "
                    "CategoryId, Amount, TargetAmount, AmountBase, OccurredOn, Payee, "
                    "Memo, Status, Voided, Created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "1, 0, ?)",
                    {static_cast<std::int64_t>(in->kind), in->account.id,
                     nullable(in->target ? std::optional<std::int64_t>(in->target->id)
                                         : std::nullopt),
                     nullable(in->category_id), in->amount, nullable(in->target_amount),
                     *in->amount_base, day, nullable(in->payee), nullable(in->memo), now_utc()});
                !r)
                return std::unexpected(r.error());
            // Must follow the INSERT with no other insert between them, since it reports the
            // latest row of this connection.
            return last_insert_id(db);
        });
}

Result<WriteResult> update_transaction(Database& db, std::int64_t id, const json::object& body) {
    auto stored = load(db, id);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::unexpected(not_found());
    // Only a booked row that is not voided can be edited. A pending one has to be confirmed first.
    if ((*stored)->voided || (*stored)->status != 1)
        return std::unexpected(Failure{
            409, "Voided and pending transactions cannot be edited.", "spending.txn_locked", {}});
    auto in = read_input(db, body, true);
    if (!in) return std::unexpected(in.error());
    if (auto d = derive(db, *in); !d) return std::unexpected(d.error());
    const std::string day = format_day(in->day);
    // Both the old and the new budget are measured. Moving an expense from March to April, or to
    // another category, lowers one and raises the other, and only the old row still knows the
    // first.
    auto keys = budget_keys((*stored)->kind, (*stored)->category_id, (*stored)->day);
    for (auto& k : budget_keys(static_cast<int>(in->kind), in->category_id, day)) keys.push_back(k);
    return with_alerts(db, keys, [&]() -> Result<std::int64_t> {
        // Status, Voided, RecurringId and Created are not in the list, so an edit keeps them as
        // they were.
        if (auto r = run(
                db,
                "UPDATE spending_txn SET Kind = ?, AccountId = ?, TargetAccountId = ?, "
                "CategoryId = ?, Amount = ?, TargetAmount = ?, AmountBase = ?, "
                "OccurredOn = ?, Payee = ?, Memo = ? WHERE Id = ?",
                {static_cast<std::int64_t>(in->kind), in->account.id,
                 nullable(in->target ? std::optional<std::int64_t>(in->target->id) : std::nullopt),
                 nullable(in->category_id), in->amount, nullable(in->target_amount),
                 *in->amount_base, day, nullable(in->payee), nullable(in->memo), id});
            !r)
            return std::unexpected(r.error());
        return id;
    });
}

// The row is loaded inside the transaction, so the check and the update belong together. Status is
// not tested, so a pending row can be voided too; voiding twice gives a 409.
Result<void> void_transaction(Database& db, std::int64_t id) {
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    auto stored = load(db, id);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::unexpected(not_found());
    if ((*stored)->voided)
        return std::unexpected(
            Failure{409, "This transaction is already voided.", "spending.txn_voided", {}});
    if (auto r = run(db, "UPDATE spending_txn SET Voided = 1 WHERE Id = ?", {id}); !r) return r;
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

namespace {

// Shared gate of confirm and skip. Either of them takes the row out of the pending state, so a
// second call for the same id ends in a 409.
Result<Stored> load_pending(Database& db, std::int64_t id) {
    auto stored = load(db, id);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::unexpected(not_found());
    if ((*stored)->voided || (*stored)->status != 2)
        return std::unexpected(Failure{409,
                                       "This transaction is not waiting for confirmation.",
                                       "spending.txn_not_pending",
                                       {}});
    return **stored;
}

}  // namespace

// Changes only the status; amounts, date and category stay as generated. The budget key comes from
// the stored row, so alerts concern the month of its date and not the day of confirming.
Result<WriteResult> confirm_transaction(Database& db, std::int64_t id) {
    auto pending = load_pending(db, id);
    if (!pending) return std::unexpected(pending.error());
    return with_alerts(
        db, budget_keys(pending->kind, pending->category_id, pending->day),
        [&]() -> Result<std::int64_t> {
            if (auto r = run(db, "UPDATE spending_txn SET Status = 1 WHERE Id = ?", {id}); !r)
                return std::unexpected(r.error());
            return id;
        });
}

Result<void> skip_transaction(Database& db, std::int64_t id) {
    auto pending = load_pending(db, id);
    if (!pending) return std::unexpected(pending.error());
    // A skipped occurrence stays as a voided row, so the schedule does not bring it back.
    return run(db, "UPDATE spending_txn SET Voided = 1 WHERE Id = ?", {id});
}

Result<json::object> suggest_category(Database& db, std::string_view payee) {
    const std::string p = trim(payee);
    // A blank or overlong payee gets a null category instead of an error, so the lookup can run on
    // unfinished input.
    if (p.empty() || utf8_length(p) > kMaxPayeeChars) return json::object{{"CategoryId", nullptr}};
    // The categorisation rules come first, then the payee's last booking.
    auto ruled = statement_import::rule_category_for(db, p);
    // A category found by a rule ends the search here; an empty optional lets it go on to past
    // bookings.
    if (!ruled) return std::unexpected(ruled.error());
    if (*ruled) return json::object{{"CategoryId", **ruled}};
    // SQLite rejects a statement whose INDEXED BY index is missing or unusable, so the index and
    // these conditions must change together. NOCASE ignores case for ASCII letters only: "Corner
    // Shop" finds "corner shop", but "Ä" does not find "ä". Pending and voided rows do not count
    // as a past choice.
    auto rows = query(db, 1,
                      "SELECT CategoryId FROM spending_txn INDEXED BY spending_txn_payee "
                      "WHERE Payee = ? COLLATE NOCASE AND Payee IS NOT NULL AND CategoryId IS NOT "
                      "NULL AND Voided = 0 AND Status = 1 ORDER BY OccurredOn DESC LIMIT 1",
                      {p});
    if (!rows) return std::unexpected(rows.error());
    return json::object{
        {"CategoryId", rows->empty() ? json::value(nullptr) : to_json(rows->front()[0])}};
}

}  // namespace brevant::engine::spending
