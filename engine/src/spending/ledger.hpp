#pragma once
// The household ledger of the open vault: accounts, categories, transactions, recurring items,
// budgets and the month figures. Each writing function runs in one transaction, so a refused or
// failed request leaves the vault as it was.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "spending/calendar.hpp"
#include "spending/money.hpp"
#include "vault/database.hpp"

namespace brevant::engine::spending {

using vault::Database;
using vault::SqlValue;

// A refusal with the sentence the UI shows; `status` is the HTTP status to answer with.
struct Failure {
    int status = 400;
    std::string detail;
    std::string code;
    boost::json::object params;
};
template <class T>
using Result = std::expected<T, Failure>;

Failure bad_request(std::string detail, std::string code, boost::json::object params = {});
Failure storage_failure(const std::string& error);

enum class TxnKind { Expense = 1, Income = 2, Transfer = 3 };
enum class TxnStatus { Booked = 1, Pending = 2 };

inline constexpr std::size_t kMaxPayeeChars = 200;
inline constexpr std::size_t kMaxMemoChars = 2000;

using Row = std::vector<SqlValue>;
// Rows of `columns` values each.
Result<std::vector<Row>> query(Database& db, int columns, std::string_view sql,
                               const std::vector<SqlValue>& params = {});
Result<void> run(Database& db, std::string_view sql, const std::vector<SqlValue>& params = {});
Result<std::int64_t> last_insert_id(Database& db);
std::string now_utc();  // "YYYY-MM-DDTHH:MM:SSZ"
// Bound values of optional members (null when empty); kept out of line, which also keeps g++'s
// variant warnings quiet.
SqlValue nullable(const std::optional<std::int64_t>& v);
SqlValue nullable(const std::optional<std::string>& v);
std::int64_t as_int(const SqlValue& v, std::int64_t fallback = 0);
std::optional<std::int64_t> as_opt_int(const SqlValue& v);
std::string as_text(const SqlValue& v);
boost::json::value to_json(const SqlValue& v);
boost::json::value money_json(const SqlValue& v);  // units as decimal text, null stays null

// ---- accounts ----
struct SpendingAccount {
    std::int64_t id = 0;
    std::string name;
    std::string wallet;
    std::string currency;
    std::int64_t currency_id = 0;
};
Result<std::vector<SpendingAccount>> spending_accounts(Database& db);
Result<std::optional<SpendingAccount>> find_spending_account(Database& db, std::int64_t id);
boost::json::object account_json(const SpendingAccount& a);
// The spending account a booking names: `missing` when it names none, a refusal when the id is no
// manual checking or stablecoin account.
Result<SpendingAccount> booking_account(Database& db, const std::optional<std::int64_t>& id,
                                        std::string_view missing, std::string_view missing_code);
// The category of a booking of `kind` (1 expense, 2 income), checked to exist and fit; nullopt
// for none.
Result<std::optional<std::int64_t>> booking_category(Database& db,
                                                     const std::optional<std::int64_t>& id,
                                                     int kind);

// The USD mid rate of `currency` on `day` (1 for USD); a refusal naming the currency when the
// rates table has none.
Result<Decimal> usd_rate(Database& db, const std::string& currency, Day day);
Result<Units> to_usd(Database& db, Units amount, const std::string& currency, Day day);
Result<Units> from_usd(Database& db, Units usd, const std::string& currency, Day day);

// ---- categories ----
Result<boost::json::array> list_categories(Database& db, bool include_archived);
Result<std::int64_t> save_category(Database& db, const boost::json::object& body);
Result<void> archive_category(Database& db, std::int64_t id, bool archived);
Result<void> reorder_categories(Database& db, const std::vector<std::int64_t>& ids);
// English label of a system category ("Other" for both "other" keys).
std::string system_label(std::string_view key);

// ---- transactions ----
struct TxnFilter {
    std::optional<std::string> from, to;
    std::vector<std::int64_t> account_ids, category_ids;
    std::optional<int> kind, status;
    std::string text;
    bool include_voided = false;
    std::int64_t skip = 0, take = 50;
};
Result<TxnFilter> parse_filter(const std::map<std::string, std::string>& query, bool paged);
Result<boost::json::object> list_transactions(Database& db, const TxnFilter& filter);
Result<std::string> export_csv(Database& db, const TxnFilter& filter);

struct WriteResult {
    std::int64_t id = 0;
    boost::json::array alerts;
};
Result<WriteResult> create_transaction(Database& db, const boost::json::object& body);
Result<WriteResult> update_transaction(Database& db, std::int64_t id,
                                       const boost::json::object& body);
Result<void> void_transaction(Database& db, std::int64_t id);
Result<WriteResult> confirm_transaction(Database& db, std::int64_t id);
Result<void> skip_transaction(Database& db, std::int64_t id);
Result<boost::json::object> suggest_category(Database& db, std::string_view payee);

// ---- month figures ----
Result<boost::json::object> month_overview(Database& db, std::chrono::year_month month);

// ---- budgets ----
Result<boost::json::array> budget_rows(Database& db, std::chrono::year_month month);
Result<void> save_budget(Database& db, const boost::json::object& body);
Result<void> copy_last_budgets(Database& db, std::chrono::year_month month);

// Budget use of the (category, month) pairs a write touches, taken before and after it; the
// thresholds crossed upwards become alerts.
struct BudgetKey {
    std::int64_t category_id = 0;
    std::string month;  // "YYYY-MM"
    auto operator<=>(const BudgetKey&) const = default;
};
using BudgetUse = std::vector<std::pair<BudgetKey, std::optional<double>>>;
Result<BudgetUse> budget_use(Database& db, const std::vector<BudgetKey>& keys);
Result<boost::json::array> crossed_alerts(Database& db, const BudgetUse& before);

// ---- recurring ----
Result<boost::json::array> list_recurring(Database& db, std::optional<int> within_days);
Result<std::int64_t> save_recurring(Database& db, const boost::json::object& body);
Result<void> delete_recurring(Database& db, std::int64_t id);
// Books (AutoPost) or queues as pending every occurrence due up to `today`; returns the alerts
// the automatic bookings raised.
Result<boost::json::array> generate_due(Database& db, Day today);

}  // namespace brevant::engine::spending
