/*
 * Works out one month's income, expense and net in base amounts, then checks the ledger against
 * the recorded account balances. One grouped query yields the totals and the expense categories.
 * After that, balance_at looks up a spending account's balance at both ends of the month and
 * ledger_flow sums what its bookings moved; the two changes are compared in USD at the rate for
 * the month's last day. The code only reads.
 */
#include "spending/ledger.hpp"

namespace brevant::engine::spending {

namespace json = boost::json;

namespace {

// The balance of an account at the end of `day`: its latest state on or before it.
Result<std::optional<Units>> balance_at(Database& db, std::int64_t account,
                                        const std::string& day) {
    // Cutting Date to ten characters lets a state recorded with a time still count for its day.
    // Among equal dates the highest Id wins.
    auto rows = query(db, 1,
                      "SELECT Balance FROM account_state WHERE AccountId = ? AND substr(Date, 1, "
                      "10) <= ? ORDER BY Date DESC, Id DESC LIMIT 1",
                      {account, day});
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<Units>{};
    auto units = parse_money(as_text(rows->front()[0]));
    return units ? std::optional<Units>{*units} : std::optional<Units>{};
}

// What the booked, non-voided rows of the month moved on one account, in its currency.
Result<Units> ledger_flow(Database& db, std::int64_t account, const std::string& from,
                          const std::string& to) {
    // A transfer of 100 EUR that arrives as 108 USD counts -100 on the source account and +108 on
    // the target; without a TargetAmount the sent amount stands for both.
    auto v = db.scalar(R"sql(
SELECT COALESCE(SUM(CASE WHEN Kind = 2 AND AccountId = ?1 THEN Amount
                         WHEN Kind = 1 AND AccountId = ?1 THEN -Amount
                         WHEN Kind = 3 AND AccountId = ?1 THEN -Amount
                         WHEN Kind = 3 AND TargetAccountId = ?1 THEN COALESCE(TargetAmount, Amount)
                         ELSE 0 END), 0)
FROM spending_txn
WHERE (AccountId = ?1 OR TargetAccountId = ?1) AND OccurredOn BETWEEN ?2 AND ?3 AND Status = 1
  AND Voided = 0)sql",
                       {account, from, to});
    if (!v) return std::unexpected(storage_failure(v.error()));
    return *v ? as_int(**v) : 0;
}

}  // namespace

Result<json::object> month_overview(Database& db, std::chrono::year_month month) {
    const std::string from = format_day(first_day(month)), to = format_day(last_day(month));
    // INDEXED BY makes SQLite refuse the statement if that index is missing or cannot be used, so
    // index and query must change together. The LEFT JOIN keeps the sum of uncategorised bookings.
    // Transfers stay out because they are neither income nor expense.
    auto rows = query(db, 6, R"sql(
SELECT t.Kind, t.CategoryId, SUM(t.AmountBase), c.Name, c.SystemKey, c.Color
FROM spending_txn t INDEXED BY spending_txn_day
LEFT JOIN spending_category c ON c.Id = t.CategoryId
WHERE t.Status = 1 AND t.OccurredOn BETWEEN ? AND ? AND t.Voided = 0 AND t.Kind IN (1, 2)
GROUP BY t.Kind, t.CategoryId
ORDER BY 3 DESC)sql",
                      {from, to});
    if (!rows) return std::unexpected(rows.error());
    Units income = 0, expense = 0;
    json::array by_category;
    for (const auto& r : *rows) {
        const Units sum = as_int(r[2]);
        if (as_int(r[0]) == 2) {
            income += sum;
            continue;
        }
        expense += sum;
        by_category.push_back(json::object{{"CategoryId", to_json(r[1])},
                                           {"Name", to_json(r[3])},
                                           {"SystemKey", to_json(r[4])},
                                           {"Color", to_json(r[5])},
                                           {"Amount", format_money(sum)}});
    }
    const Units net = income - expense;
    // Income 2000 and expense 1500 give 25.0; without income there is no rate.
    const auto rate = percent_of(net, income);

    // Account balances against the ledger: only accounts with a recorded balance take part.
    auto accounts = spending_accounts(db);
    if (!accounts) return std::unexpected(accounts.error());
    const std::string before = format_day(first_day(month) - std::chrono::days(1));
    // They stay empty until an account can be compared, so the answer shows null rather than a
    // zero difference.
    std::optional<Units> unexplained, ledger_change;
    for (const auto& a : *accounts) {
        auto end = balance_at(db, a.id, to);
        if (!end) return std::unexpected(end.error());
        if (!*end) continue;
        auto start = balance_at(db, a.id, before);
        if (!start) return std::unexpected(start.error());
        auto flow = ledger_flow(db, a.id, from, to);
        if (!flow) return std::unexpected(flow.error());
        // Without an earlier state the account starts from 0, so its whole closing balance counts
        // as change.
        const Units change = **end - start->value_or(0);
        // One rate for both sides keeps exchange movements out of the difference.
        auto change_usd = to_usd(db, change, a.currency, last_day(month));
        auto flow_usd = to_usd(db, *flow, a.currency, last_day(month));
        if (!change_usd || !flow_usd) continue;  // no rate: this account cannot be compared
        // A balance up by 300 USD with 250 USD booked leaves 50 unexplained.
        unexplained = unexplained.value_or(0) + (*change_usd - *flow_usd);
        ledger_change = ledger_change.value_or(0) + *flow_usd;
    }
    auto money_or_null = [](const std::optional<Units>& v) {
        return v ? json::value(json::string(format_money(*v))) : json::value(nullptr);
    };
    return json::object{{"Month", format_month(month)},
                        {"Income", format_money(income)},
                        {"Expense", format_money(expense)},
                        {"Net", format_money(net)},
                        {"SavingsRate", rate ? json::value(*rate) : json::value(nullptr)},
                        {"Unexplained", money_or_null(unexplained)},
                        {"LedgerChange", money_or_null(ledger_change)},
                        {"ByCategory", std::move(by_category)}};
}

}  // namespace brevant::engine::spending
