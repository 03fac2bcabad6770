/*
 * Reports spending by month: the database sums booked transactions per month, kind and category,
 * and those groups become TrendSum values that a separate step, which never touches the database,
 * lays out as JSON. That step gives each row one amount per month, so position i means the same
 * month in the month list and in each category. It does not check the range itself; the limits are
 * enforced before the query runs.
 */
#include "spending/trends.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

namespace brevant::engine::spending {

namespace json = boost::json;

namespace {

json::value optional_text(const std::optional<std::string>& v) {
    return v ? json::value(json::string(*v)) : json::value(nullptr);
}

// Both ends count, so January to March is 2 + 1 = 3. A reversed range gives zero or less.
int month_count(std::chrono::year_month from, std::chrono::year_month to) {
    return static_cast<int>((to - from).count()) + 1;
}

}  // namespace

json::object assemble_trends(std::chrono::year_month from, std::chrono::year_month to,
                             const std::vector<TrendSum>& sums) {
    const int n = sums.empty() ? 0 : month_count(from, to);
    std::vector<std::string> months;
    for (int i = 0; i < n; ++i) months.push_back(format_month(from + std::chrono::months(i)));
    // The match is on text, so format_month must write months just as the sums carry them.
    auto index_of = [&](const std::string& m) -> std::optional<std::size_t> {
        auto it = std::ranges::find(months, m);
        if (it == months.end()) return std::nullopt;
        return static_cast<std::size_t>(it - months.begin());
    };

    std::vector<Units> income(months.size(), 0), expense(months.size(), 0);
    // Rows keyed by kind and category (none sorts first), each with one sum per month.
    struct CategoryRow {
        const TrendSum* first = nullptr;
        std::vector<Units> amounts;
    };
    std::map<std::pair<int, std::int64_t>, CategoryRow> rows;
    for (const auto& s : sums) {
        const auto i = index_of(s.month);
        // Skipping here, before the row lookup, keeps a category without a usable sum from getting
        // an empty row.
        if (!i || (s.kind != 1 && s.kind != 2)) continue;
        (s.kind == 2 ? income : expense)[*i] += s.units;
        auto& row = rows[{s.kind, s.category_id.value_or(0)}];
        // The first sum seen supplies the row's name, key and color. The pointer leads into
        // `sums`, which must stay unchanged while the rows are in use. Zeros fill the months for
        // which no sum arrives.
        if (!row.first) {
            row.first = &s;
            row.amounts.assign(months.size(), 0);
        }
        row.amounts[*i] += s.units;
    }

    json::array month_list;
    for (std::size_t i = 0; i < months.size(); ++i) {
        // With 1000 in and 750 out, this passes 250 and 1000. When no rate comes back, the month
        // shows null.
        const auto rate = percent_of(income[i] - expense[i], income[i]);
        month_list.push_back(json::object{{"Month", months[i]},
                                          {"Income", format_money(income[i])},
                                          {"Expense", format_money(expense[i])},
                                          {"SavingsRate", rate ? json::value(*rate) : nullptr}});
    }
    json::array categories;
    // Map order is report order: expense rows (1) come before income rows (2).
    for (const auto& [key, row] : rows) {
        json::array amounts;
        for (const Units u : row.amounts) amounts.push_back(json::string(format_money(u)));
        const auto& s = *row.first;
        categories.push_back(json::object{
            {"CategoryId", s.category_id ? json::value(*s.category_id) : json::value(nullptr)},
            {"Name", optional_text(s.name)},
            {"SystemKey", optional_text(s.system_key)},
            {"Color", optional_text(s.color)},
            {"Kind", key.first},
            {"Amounts", std::move(amounts)}});
    }
    return json::object{{"Months", std::move(month_list)}, {"Categories", std::move(categories)}};
}

Result<json::object> spending_trends(Database& db, std::chrono::year_month from,
                                     std::chrono::year_month to) {
    // This must come before the length check, which a reversed range would pass with a count of
    // zero or less.
    if (to < from)
        return std::unexpected(
            bad_request("The first month is after the last month.", "spending.report_order"));
    if (month_count(from, to) > kMaxTrendMonths)
        return std::unexpected(
            bad_request(fmt::format("Choose at most {} months.", kMaxTrendMonths),
                        "spending.report_length", {{"max", kMaxTrendMonths}}));
    // BETWEEN includes both bounds, hence the first day of `from` and the last day of `to`. The
    // LEFT JOIN keeps transactions without a category. INDEXED BY makes SQLite refuse the
    // statement if that index cannot be used.
    auto rows = query(db, 7, R"sql(
SELECT substr(t.OccurredOn, 1, 7), t.Kind, t.CategoryId, c.Name, c.SystemKey, c.Color,
       SUM(t.AmountBase)
FROM spending_txn t INDEXED BY spending_txn_day
LEFT JOIN spending_category c ON c.Id = t.CategoryId
WHERE t.Status = 1 AND t.OccurredOn BETWEEN ? AND ? AND t.Voided = 0 AND t.Kind IN (1, 2)
GROUP BY 1, t.Kind, t.CategoryId)sql",
                      {format_day(first_day(from)), format_day(last_day(to))});
    if (!rows) return std::unexpected(rows.error());
    std::vector<TrendSum> sums;
    sums.reserve(rows->size());
    // Keeps SQL NULL apart from empty text, so a missing name reaches the report as null.
    auto text_or_none = [](const SqlValue& v) -> std::optional<std::string> {
        if (std::holds_alternative<std::nullptr_t>(v)) return std::nullopt;
        return as_text(v);
    };
    // The positions follow the SELECT list; reordering the columns means changing both.
    for (const auto& r : *rows)
        sums.push_back(TrendSum{as_text(r[0]), static_cast<int>(as_int(r[1])), as_opt_int(r[2]),
                                text_or_none(r[3]), text_or_none(r[4]), text_or_none(r[5]),
                                as_int(r[6])});
    return assemble_trends(from, to, sums);
}

}  // namespace brevant::engine::spending
