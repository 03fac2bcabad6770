/*
 * Stores spending limits per category and month, and measures spending against them. A limit saved
 * under an empty month is the default, and a row for the exact month wins over it. For alerts, a
 * caller takes budget_use before a write and passes the result to crossed_alerts after it, which
 * measures the same keys again and reports a threshold passed in between. budget_rows builds the
 * month view with one joined query, while save_budget and copy_last_budgets change limits inside
 * transactions.
 */
#include <algorithm>

#include "spending/json_input.hpp"
#include "spending/ledger.hpp"

namespace brevant::engine::spending {

namespace json = boost::json;

namespace {

constexpr double kThresholds[] = {100.0, 80.0};  // highest first: one alert per write

struct Limit {
    Units units = 0;
    bool is_default = false;
};

// Finds the limit that applies, or an empty optional when there is neither an exact nor a default
// row. Month sorts as text, so in descending order '2024-05' comes before '' and LIMIT 1 takes the
// exact row when both exist.
Result<std::optional<Limit>> limit_of(Database& db, std::int64_t category,
                                      const std::string& month) {
    auto rows = query(db, 2,
                      "SELECT \"Limit\", Month FROM spending_budget WHERE CategoryId = ? AND Month "
                      "IN (?, '') ORDER BY Month DESC LIMIT 1",
                      {category, month});
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<Limit>{};
    return std::optional<Limit>{Limit{as_int(rows->front()[0]), as_text(rows->front()[1]).empty()}};
}

// The day bounds are compared as text, so "-31" serves short months too: '2024-02-31' sorts after
// '2024-02-29' and before '2024-03-01'. SQLite refuses a statement whose INDEXED BY index is
// missing or unusable, so renaming that index breaks this query. budget_rows repeats the Status,
// Voided and Kind filters; change them together or alerts and the month view will disagree.
Result<Units> spent_in(Database& db, std::int64_t category, const std::string& month) {
    auto v = db.scalar(
        "SELECT COALESCE(SUM(AmountBase), 0) FROM spending_txn INDEXED BY "
        "spending_txn_category_day "
        "WHERE CategoryId = ? AND OccurredOn BETWEEN ? AND ? AND Status = 1 AND Voided = 0 AND "
        "Kind = 1",
        {category, month + "-01", month + "-31"});
    if (!v) return std::unexpected(storage_failure(v.error()));
    return *v ? as_int(**v) : 0;
}

Result<std::chrono::year_month> month_of(std::string_view text) {
    auto m = parse_month(text);
    if (!m) return std::unexpected(bad_request("Choose a month", "spending.month"));
    return *m;
}

}  // namespace

// Takes the snapshot that crossed_alerts later compares with, one entry per distinct key in the
// order first given. An entry without a percent means there was no limit above zero.
Result<BudgetUse> budget_use(Database& db, const std::vector<BudgetKey>& keys) {
    BudgetUse out;
    for (const auto& k : keys) {
        // A repeated key would otherwise make crossed_alerts report the same category and month
        // twice.
        if (std::ranges::any_of(out, [&](const auto& e) { return e.first == k; })) continue;
        auto limit = limit_of(db, k.category_id, k.month);
        if (!limit) return std::unexpected(limit.error());
        std::optional<double> percent;
        if (*limit && (*limit)->units > 0) {
            auto spent = spent_in(db, k.category_id, k.month);
            if (!spent) return std::unexpected(spent.error());
            percent = percent_of(*spent, (*limit)->units);
        }
        out.emplace_back(k, percent);
    }
    return out;
}

// Must run after the write that the snapshot preceded. Limit and spending are both read again, so
// a lowered limit can cross a threshold just as new spending can. Going from 75 to 85 percent
// fails the test for 100, passes the one for 80 and gives one alert with Threshold 80.
Result<json::array> crossed_alerts(Database& db, const BudgetUse& before) {
    json::array alerts;
    for (const auto& [key, was] : before) {
        if (!was) continue;  // no limit: nothing to cross
        auto limit = limit_of(db, key.category_id, key.month);
        if (!limit) return std::unexpected(limit.error());
        if (!*limit) continue;
        auto spent = spent_in(db, key.category_id, key.month);
        if (!spent) return std::unexpected(spent.error());
        const auto now = percent_of(*spent, (*limit)->units);
        if (!now) continue;
        // The break below together with the descending order keeps a jump from 70 to 120 percent
        // to a single alert, for 100.
        for (const double t : kThresholds) {
            // Strictly below before, at or above now: landing exactly on 80 alerts, while moving
            // from 85 to 90 does not alert again.
            if (*was < t && *now >= t) {
                auto cat =
                    query(db, 2, "SELECT Name, SystemKey FROM spending_category WHERE Id = ?",
                          {key.category_id});
                if (!cat) return std::unexpected(cat.error());
                // Stands in when the category row is not found, so the alert still goes out with
                // null name and key.
                const Row none{nullptr, nullptr};
                const Row& c = cat->empty() ? none : cat->front();
                alerts.push_back(json::object{{"CategoryId", key.category_id},
                                              {"CategoryName", to_json(c[0])},
                                              {"SystemKey", to_json(c[1])},
                                              {"Month", key.month},
                                              {"Threshold", static_cast<int>(t)},
                                              {"Percent", *now},
                                              {"Spent", format_money(*spent)},
                                              {"Limit", format_money((*limit)->units)}});
                break;
            }
        }
    }
    return alerts;
}

// Lists the unarchived expense categories, including those without a limit or spending, which the
// LEFT JOIN keeps with Spent at zero. The two budget subqueries share filter and order, so the
// limit and its month come from the same row; an empty month there marks the default.
Result<json::array> budget_rows(Database& db, std::chrono::year_month month) {
    const std::string m = format_month(month);
    auto rows = query(db, 8, R"sql(
SELECT c.Id, c.ParentId, c.Name, c.SystemKey, c.Color,
       (SELECT b."Limit" FROM spending_budget b WHERE b.CategoryId = c.Id AND b.Month IN (?1, '')
        ORDER BY b.Month DESC LIMIT 1),
       (SELECT b.Month FROM spending_budget b WHERE b.CategoryId = c.Id AND b.Month IN (?1, '')
        ORDER BY b.Month DESC LIMIT 1),
       COALESCE(s.Spent, 0)
FROM spending_category c
LEFT JOIN (SELECT CategoryId, SUM(AmountBase) AS Spent FROM spending_txn
           WHERE Status = 1 AND OccurredOn BETWEEN ?2 AND ?3 AND Voided = 0 AND Kind = 1
           GROUP BY CategoryId) s ON s.CategoryId = c.Id
WHERE c.Kind = 1 AND c.Archived = 0
ORDER BY c.Sort, c.Id)sql",
                      {m, m + "-01", m + "-31"});
    if (!rows) return std::unexpected(rows.error());
    json::array out;
    for (const auto& r : *rows) {
        const auto limit = as_opt_int(r[5]);
        const Units spent = as_int(r[7]);
        const auto percent = limit ? percent_of(spent, *limit) : std::nullopt;
        out.push_back(
            json::object{{"CategoryId", to_json(r[0])},
                         {"ParentId", to_json(r[1])},
                         {"Name", to_json(r[2])},
                         {"SystemKey", to_json(r[3])},
                         {"Color", to_json(r[4])},
                         {"Limit", limit ? json::value(json::string(format_money(*limit)))
                                         : json::value(nullptr)},
                         {"Spent", format_money(spent)},
                         {"Percent", percent ? json::value(*percent) : json::value(nullptr)},
                         {"IsDefault", limit.has_value() && as_text(r[6]).empty()}});
    }
    return out;
}

// Sets, replaces or removes one limit. Without a Month the default is changed; without a Limit the
// row is deleted, and for an exact month the default then applies again.
Result<void> save_budget(Database& db, const json::object& body) {
    auto category = int_member(body, "CategoryId");
    if (!category) return std::unexpected(category.error());
    // With no CategoryId the lookup is skipped and an empty value takes its place, which the kind
    // check below turns into the same refusal as an unknown category.
    auto kind = *category
                    ? db.scalar("SELECT Kind FROM spending_category WHERE Id = ?", {**category})
                    : std::expected<std::optional<SqlValue>, std::string>{};
    if (!kind) return std::unexpected(storage_failure(kind.error()));
    if (!*category || !*kind || as_int(**kind) != 1)
        return std::unexpected(
            bad_request("Choose an expense category.", "spending.category_kind"));
    std::string month;  // '' is the default of every month
    if (const auto* m = body.if_contains("Month"); m && !m->is_null()) {
        if (!m->is_string())
            return std::unexpected(bad_request("Choose a month", "spending.month"));
        // Only the first seven characters are read, so a full day such as "2024-05-17" is taken as
        // the month 2024-05.
        auto parsed = month_of(std::string_view(m->as_string()).substr(0, 7));
        if (!parsed) return std::unexpected(parsed.error());
        month = format_month(*parsed);
    }
    auto limit = money_member(body, "Limit");
    if (!limit) return std::unexpected(limit.error());
    if (*limit && **limit <= 0)
        return std::unexpected(
            bad_request("Enter a limit greater than zero", "spending.limit_positive"));
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    if (*limit) {
        // The conflict clause relies on a unique key over CategoryId and Month, which lets a
        // second save replace the first.
        if (auto r = run(db,
                         "INSERT INTO spending_budget (CategoryId, Month, \"Limit\") VALUES (?, ?, "
                         "?) ON CONFLICT (CategoryId, Month) DO UPDATE SET \"Limit\" = "
                         "excluded.\"Limit\"",
                         {**category, month, **limit});
            !r)
            return r;
    } else if (auto r = run(db, "DELETE FROM spending_budget WHERE CategoryId = ? AND Month = ?",
                            {**category, month});
               !r) {
        return r;
    }
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

// Copies the previous month's own limits, so 2024-01 takes those of 2023-12. Limits already set
// for the target month are overwritten where the previous month has one and kept where it has
// none. Defaults have an empty Month and are not copied.
Result<void> copy_last_budgets(Database& db, std::chrono::year_month month) {
    const std::string m = format_month(month), last = format_month(month - std::chrono::months(1));
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    // SQLite needs a WHERE clause on the SELECT of an upsert, or it would read ON as the start of
    // a join condition.
    if (auto r =
            run(db,
                "INSERT INTO spending_budget (CategoryId, Month, \"Limit\") SELECT CategoryId, "
                "?1, \"Limit\" FROM spending_budget WHERE Month = ?2 AND true ON CONFLICT "
                "(CategoryId, Month) DO UPDATE SET \"Limit\" = excluded.\"Limit\"",
                {m, last});
        !r)
        return r;
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

}  // namespace brevant::engine::spending
