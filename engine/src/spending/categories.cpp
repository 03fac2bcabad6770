/*
 * Lists, saves, archives and reorders spending categories. They form at most two levels:
 * save_category accepts as a parent only a category that has none itself, and refuses to give a
 * parent to one that has children. A child takes its parent's kind, both when it is saved and when
 * the parent is saved later. Archiving sets a flag and keeps the row. The changes run in
 * transactions, and list_categories returns the result in Sort order.
 */
#include <algorithm>
#include <map>
#include <set>

#include "spending/json_input.hpp"
#include "spending/ledger.hpp"

namespace brevant::engine::spending {

namespace json = boost::json;

namespace {

constexpr std::string_view kDefaultColor = "#4e79a7";
constexpr std::size_t kMaxNameChars = 100;
constexpr std::size_t kMaxIconChars = 100;

// Labels are not unique: two keys read "Other", so a label cannot be turned back into its key.
constexpr std::pair<std::string_view, std::string_view> kSystemLabels[] = {
    {"groceries", "Groceries"},
    {"eating_out", "Eating out"},
    {"transport", "Transport"},
    {"fuel", "Fuel"},
    {"housing", "Housing/Rent"},
    {"utilities", "Utilities"},
    {"phone_internet", "Phone & Internet"},
    {"health", "Health"},
    {"insurance", "Insurance"},
    {"clothing", "Clothing"},
    {"education", "Education"},
    {"entertainment", "Entertainment"},
    {"travel", "Travel"},
    {"gifts_donations", "Gifts & Donations"},
    {"other_expense", "Other"},
    {"salary", "Salary"},
    {"business", "Business"},
    {"interest_dividends", "Interest & Dividends"},
    {"gifts_income", "Gifts"},
    {"other_income", "Other"},
};

bool is_color(std::string_view c) {
    if (c.size() != 7 || c[0] != '#') return false;
    // The cast matters because isxdigit is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    return std::all_of(c.begin() + 1, c.end(),
                       [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
}

}  // namespace

// A key that is not in the table comes back unchanged as its own label.
std::string system_label(std::string_view key) {
    for (const auto& [k, label] : kSystemLabels)
        if (k == key) return std::string(label);
    return std::string(key);
}

// The flag is bound as 1 or 0: with 1 the condition holds for every row, with 0 only unarchived
// rows pass. Id settles the order of categories with equal Sort.
Result<json::array> list_categories(Database& db, bool include_archived) {
    auto rows = query(db, 9,
                      "SELECT Id, ParentId, Kind, Name, SystemKey, Icon, Color, Sort, Archived "
                      "FROM spending_category WHERE ?1 OR Archived = 0 ORDER BY Sort, Id",
                      {static_cast<std::int64_t>(include_archived)});
    if (!rows) return std::unexpected(rows.error());
    json::array out;
    for (const auto& r : *rows)
        out.push_back(json::object{{"Id", to_json(r[0])},
                                   {"ParentId", to_json(r[1])},
                                   {"Kind", to_json(r[2])},
                                   {"Name", to_json(r[3])},
                                   {"SystemKey", to_json(r[4])},
                                   {"Icon", to_json(r[5])},
                                   {"Color", to_json(r[6])},
                                   {"Sort", to_json(r[7])},
                                   {"Archived", as_int(r[8]) != 0}});
    return out;
}

// Creates a category when Id is missing or not above zero, otherwise updates that one, and returns
// the id. An update writes ParentId, Kind, Name, Icon and Color together, so a field left out of
// the body is not kept: without ParentId the category moves to the top level, and without Color it
// gets the default colour. Sort and Archived stay as they were.
Result<std::int64_t> save_category(Database& db, const json::object& body) {
    auto id = int_member(body, "Id");
    if (!id) return std::unexpected(id.error());
    auto parent = int_member(body, "ParentId");
    if (!parent) return std::unexpected(parent.error());
    auto kind = int_member(body, "Kind");
    if (!kind) return std::unexpected(kind.error());
    auto name = trimmed_member(body, "Name", kMaxNameChars);
    if (!name) return std::unexpected(name.error());
    auto icon = trimmed_member(body, "Icon", kMaxIconChars);
    if (!icon) return std::unexpected(icon.error());
    auto color = trimmed_member(body, "Color", 7);
    if (!color) return std::unexpected(color.error());
    if (*color && !is_color(**color))
        return std::unexpected(
            bad_request("The colour must be of the form #rrggbb.", "spending.category_color"));

    const bool existing = id->value_or(0) > 0;
    // Stays empty for a new category and for a stored one without a system key.
    std::optional<std::string> system_key;
    if (existing) {
        auto rows = query(db, 1, "SELECT SystemKey FROM spending_category WHERE Id = ?", {**id});
        if (!rows) return std::unexpected(rows.error());
        if (rows->empty())
            return std::unexpected(
                Failure{404, "The category does not exist.", "spending.category_unknown", {}});
        if (const auto* k = std::get_if<std::string>(&rows->front()[0])) system_key = *k;
    }
    // Only a category with a system key may go without a name; list_categories then still has the
    // key to tell it by.
    if (!*name && !system_key)
        return std::unexpected(bad_request("Enter a name", "spending.category_name"));

    // The body's kind counts only at the top level; with a parent it is replaced by the parent's
    // kind below.
    int k = static_cast<int>(kind->value_or(0));
    if (parent->value_or(0) > 0) {
        if (existing && **parent == **id)
            return std::unexpected(
                bad_request("A category cannot be its own parent.", "spending.category_parent"));
        auto rows =
            query(db, 2, "SELECT Kind, ParentId FROM spending_category WHERE Id = ?", {**parent});
        if (!rows) return std::unexpected(rows.error());
        // An unknown parent and one that is itself a child are refused alike, since the second
        // would open a third level.
        if (rows->empty() || as_opt_int(rows->front()[1]))
            return std::unexpected(bad_request("Choose a top-level category as the parent.",
                                               "spending.category_parent"));
        k = static_cast<int>(as_int(rows->front()[0]));
        if (existing) {
            // Only two levels: a category with children stays at the top.
            auto children =
                db.scalar("SELECT COUNT(*) FROM spending_category WHERE ParentId = ?", {**id});
            if (!children) return std::unexpected(storage_failure(children.error()));
            if (*children && as_int(**children) > 0)
                return std::unexpected(
                    bad_request("A category with subcategories cannot get a parent.",
                                "spending.category_parent"));
        }
    }
    // Checked after the parent's kind has been taken over, so a child can be saved without sending
    // Kind.
    if (k != 1 && k != 2)
        return std::unexpected(bad_request("Choose whether the category is for expenses or income.",
                                           "spending.category_kind"));

    // Zero and negative parents are stored as null. The check for a top-level parent looks for a
    // null ParentId, so a stored 0 would make this category count as a child.
    const SqlValue parent_v =
        nullable(parent->value_or(0) > 0 ? *parent : std::optional<std::int64_t>{});
    const SqlValue name_v = nullable(*name);
    const SqlValue icon_v = nullable(*icon);
    const SqlValue color_v =
        nullable(std::optional<std::string>(color->value_or(std::string(kDefaultColor))));
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    std::int64_t saved = 0;
    // Both updates share the transaction, so parent and children change kind together. When the
    // category has just been given a parent, the checks above found no children and the second
    // update matches nothing.
    if (existing) {
        if (auto r = run(db,
                         "UPDATE spending_category SET ParentId = ?, Kind = ?, Name = ?, Icon = ?, "
                         "Color = ? WHERE Id = ?",
                         {parent_v, static_cast<std::int64_t>(k), name_v, icon_v, color_v, **id});
            !r)
            return std::unexpected(r.error());
        // Children follow their parent's kind.
        if (auto r = run(db, "UPDATE spending_category SET Kind = ? WHERE ParentId = ?",
                         {static_cast<std::int64_t>(k), **id});
            !r)
            return std::unexpected(r.error());
        saved = **id;
    } else {
        // A new category goes to the end of the list: with a highest Sort of 20 it gets 21, and in
        // an empty table it gets 1.
        if (auto r = run(db,
                         "INSERT INTO spending_category (ParentId, Kind, Name, Icon, Color, Sort) "
                         "VALUES (?, ?, ?, ?, ?, (SELECT COALESCE(MAX(Sort), 0) + 1 FROM "
                         "spending_category))",
                         {parent_v, static_cast<std::int64_t>(k), name_v, icon_v, color_v});
            !r)
            return std::unexpected(r.error());
        saved = *last_insert_id(db);
    }
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return saved;
}

// Sets or clears the flag on this one category; its children keep their own. The row is counted
// first because an UPDATE that matches nothing is no error in SQL, and an unknown id would pass as
// success.
Result<void> archive_category(Database& db, std::int64_t id, bool archived) {
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    auto found = db.scalar("SELECT COUNT(*) FROM spending_category WHERE Id = ?", {id});
    if (!found) return std::unexpected(storage_failure(found.error()));
    if (!*found || as_int(**found) == 0)
        return std::unexpected(
            Failure{404, "The category does not exist.", "spending.category_unknown", {}});
    if (auto r = run(db, "UPDATE spending_category SET Archived = ? WHERE Id = ?",
                     {static_cast<std::int64_t>(archived), id});
        !r)
        return r;
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

// Renumbers the whole list, so ids must name each stored category exactly once. The query has no
// filter, which means archived categories must be listed too; an order built from the unarchived
// ones alone is refused when archived ones exist.
Result<void> reorder_categories(Database& db, const std::vector<std::int64_t>& ids) {
    auto rows = query(db, 1, "SELECT Id FROM spending_category");
    if (!rows) return std::unexpected(rows.error());
    std::set<std::int64_t> known;
    for (const auto& r : *rows) known.insert(as_int(r[0]));
    std::set<std::int64_t> given(ids.begin(), ids.end());
    // The size test finds duplicates, as 3, 3, 5 shrinks to a set of two. Comparing the sets then
    // finds missing and unknown ids.
    if (given.size() != ids.size() || given != known)
        return std::unexpected(
            bad_request("The new order must list every category once.", "spending.category_order"));
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    // Positions count from 1: the order 7, 4 gives category 7 Sort 1 and category 4 Sort 2.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (auto r = run(db, "UPDATE spending_category SET Sort = ? WHERE Id = ?",
                         {static_cast<std::int64_t>(i + 1), ids[i]});
            !r)
            return r;
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

}  // namespace brevant::engine::spending
