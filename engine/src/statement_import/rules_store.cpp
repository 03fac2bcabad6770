/*
 * Keeps categorisation rules in the spending_rule table and answers which category they give a
 * payee. Input from a request goes through read_rule, which turns a JSON body into a checked Rule
 * before save_rule opens its transaction; a rule made from a transaction is built directly, and
 * both ways of adding share insert_rule. Reading always goes through read_rules, so listing and
 * matching see the same order. That order lives in the Sort column: new rules go to the end and
 * reorder_rules renumbers them all.
 */
#include "statement_import/rules_store.hpp"

#include <algorithm>
#include <set>

#include "spending/json_input.hpp"

namespace brevant::engine::statement_import {

namespace json = boost::json;
using spending::as_int;
using spending::as_opt_int;
using spending::as_text;
using spending::bad_request;
using spending::Failure;
using spending::nullable;
using spending::query;
using spending::run;
using spending::storage_failure;
using statements::Rule;
using statements::RuleField;
using statements::RuleOperator;

namespace {

std::string_view field_name(RuleField f) {
    return f == RuleField::Memo ? "memo" : "payee";
}

// Gives the text stored in the Op column and shown in the listed JSON. Changing a word here
// affects rows already stored, which read_rules has to turn back into the operator.
std::string_view op_name(RuleOperator op) {
    switch (op) {
        case RuleOperator::Contains:
            return "contains";
        case RuleOperator::Equals:
            return "equals";
        case RuleOperator::StartsWith:
            return "startswith";
        case RuleOperator::Regex:
            return "regex";
    }
    // Reached only for a value outside the four enumerators; without it the function could run off
    // its end.
    return "contains";
}

json::object rule_json(const Rule& r) {
    return {{"Id", r.id},
            {"Sort", r.sort},
            {"Field", field_name(r.field)},
            {"Op", op_name(r.op)},
            {"Value", r.value},
            {"SetCategoryId", r.set_category_id ? json::value(*r.set_category_id) : nullptr},
            {"SetPayee", r.set_payee ? json::value(*r.set_payee) : nullptr},
            {"Active", r.active}};
}

Failure unknown_rule() {
    return Failure{404, "The rule does not exist.", "spending.rule_unknown", {}};
}

// Column positions in the SELECT match the r[0] to r[7] reads below, so the two must change
// together. Id breaks ties between equal Sort values, which keeps the order the same on each read.
Result<std::vector<Rule>> read_rules(Database& db) {
    auto rows = query(db, 8,
                      "SELECT Id, Sort, Field, Op, Value, SetCategoryId, SetPayee, Active FROM "
                      "spending_rule ORDER BY Sort, Id");
    if (!rows) return std::unexpected(rows.error());
    std::vector<Rule> out;
    out.reserve(rows->size());
    for (const auto& r : *rows) {
        Rule rule;
        rule.id = as_int(r[0]);
        rule.sort = static_cast<int>(as_int(r[1]));
        // A stored name that is not recognised falls back to payee, and the operator to contains,
        // so one odd row does not stop the whole list from loading.
        rule.field = statements::rule_field_from(as_text(r[2])).value_or(RuleField::Payee);
        rule.op = statements::rule_operator_from(as_text(r[3])).value_or(RuleOperator::Contains);
        rule.value = as_text(r[4]);
        rule.set_category_id = as_opt_int(r[5]);
        // Only a text cell sets the payee; a NULL leaves it absent, which differs from an empty
        // text.
        if (std::holds_alternative<std::string>(r[6])) rule.set_payee = as_text(r[6]);
        rule.active = as_int(r[7]) != 0;
        out.push_back(std::move(rule));
    }
    return out;
}

// Builds a complete rule from the body, filling defaults for absent members. An update writes this
// whole rule back, so a member the caller leaves out is reset to its default and does not keep its
// stored value.
Result<Rule> read_rule(Database& db, const json::object& body) {
    Rule rule;
    auto id = spending::int_member(body, "Id");
    if (!id) return std::unexpected(id.error());
    // An absent Id becomes 0, which save_rule takes as a new rule; a negative one can match no
    // rule and gets the same answer as an unknown Id.
    rule.id = id->value_or(0);
    if (rule.id < 0) return std::unexpected(unknown_rule());

    const auto* field = body.if_contains("Field");
    // Absent or null means payee. A string that names no field leaves f empty and is refused just
    // below; Op follows the same pattern with contains as its default.
    auto f = field && field->is_string() ? statements::rule_field_from(field->as_string())
                                         : std::optional<RuleField>(RuleField::Payee);
    if (field && !field->is_null() && !f)
        return std::unexpected(
            bad_request("Choose the field to match: payee or memo.", "spending.rule_field"));
    rule.field = f.value_or(RuleField::Payee);
    const auto* op = body.if_contains("Op");
    auto o = op && op->is_string() ? statements::rule_operator_from(op->as_string())
                                   : std::optional<RuleOperator>(RuleOperator::Contains);
    if (op && !op->is_null() && !o)
        return std::unexpected(
            bad_request("Choose how to match: contains, equals or regex.", "spending.rule_op"));
    rule.op = o.value_or(RuleOperator::Contains);

    const auto* value = body.if_contains("Value");
    if (value && !value->is_null() && !value->is_string())
        return std::unexpected(bad_request("Enter the text to match", "spending.rule_value"));
    // Trimmed before it is measured, so blanks around the text do not count towards the 256
    // characters. An absent or null value becomes empty text and is left for rule_problem to
    // judge.
    rule.value = value && value->is_string() ? spending::trim(value->as_string()) : "";
    if (spending::utf8_length(rule.value) > kMaxRuleValueChars)
        return std::unexpected(bad_request("The text to match is longer than 256 characters.",
                                           "spending.rule_value_long"));

    auto category = spending::int_member(body, "SetCategoryId");
    if (!category) return std::unexpected(category.error());
    // Zero and negative ids mean that the rule sets no category.
    if (*category && **category > 0) rule.set_category_id = **category;
    auto payee = spending::trimmed_member(body, "SetPayee", spending::kMaxPayeeChars);
    if (!payee) return std::unexpected(payee.error());
    rule.set_payee = *payee;
    auto active = spending::flag_member(body, "Active");
    if (!active) return std::unexpected(active.error());
    rule.active = active->value_or(true);

    if (auto problem = statements::rule_problem(rule)) {
        // The code is picked by comparing the message word for word, so these literals must stay
        // equal to the texts rule_problem returns. Any other message gets the regex code.
        std::string code = *problem == "Enter the text to match"     ? "spending.rule_value"
                           : *problem == "Set a category or a payee" ? "spending.rule_action"
                                                                     : "spending.rule_regex";
        return std::unexpected(bad_request(*problem, code));
    }
    if (rule.set_category_id) {
        // The outer result tells a storage error, the inner one whether the row exists. The
        // Archived value is not looked at, so a rule may point to an archived category;
        // rule_category_for leaves such a category out when matching.
        auto exists = db.scalar("SELECT Archived FROM spending_category WHERE Id = ?",
                                {*rule.set_category_id});
        if (!exists) return std::unexpected(storage_failure(exists.error()));
        if (!*exists)
            return std::unexpected(
                bad_request("The category does not exist.", "spending.category_unknown"));
    }
    return rule;
}

// One past the highest Sort, not the number of rules: with Sorts 1, 2 and 7 the next is 8, and an
// empty table gives 1. Gaps left by deletions therefore do no harm.
Result<std::int64_t> next_sort(Database& db) {
    auto max = db.scalar("SELECT COALESCE(MAX(Sort), 0) FROM spending_rule");
    if (!max) return std::unexpected(storage_failure(max.error()));
    return (*max ? as_int(**max) : 0) + 1;
}

Result<std::int64_t> rule_count(Database& db) {
    auto n = db.scalar("SELECT COUNT(*) FROM spending_rule");
    if (!n) return std::unexpected(storage_failure(n.error()));
    return *n ? as_int(**n) : 0;
}

// Ignores the id and sort in the rule and assigns new ones. Both callers hold an open transaction,
// which keeps the count, the sort number and the insert together.
Result<std::int64_t> insert_rule(Database& db, const Rule& rule) {
    auto count = rule_count(db);
    if (!count) return std::unexpected(count.error());
    // With 1,999 rules stored one more is accepted; with 2,000 it is refused.
    if (static_cast<std::size_t>(*count) >= kMaxRules)
        return std::unexpected(
            bad_request("There are too many rules. Delete some first.", "spending.rule_limit"));
    auto sort = next_sort(db);
    if (!sort) return std::unexpected(sort.error());
    if (auto r = run(db,
                     "INSERT INTO spending_rule (Sort, Field, Op, Value, SetCategoryId, SetPayee, "
                     "Active) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {*sort, std::string(field_name(rule.field)), std::string(op_name(rule.op)),
                      rule.value, nullable(rule.set_category_id), nullable(rule.set_payee),
                      std::int64_t{rule.active ? 1 : 0}});
        !r)
        return std::unexpected(r.error());
    // Read directly after the insert, before another one on this connection can replace the id.
    return spending::last_insert_id(db);
}

}  // namespace

Result<std::vector<Rule>> load_rules(Database& db) {
    return read_rules(db);
}

Result<json::array> list_rules(Database& db) {
    auto rules = read_rules(db);
    if (!rules) return std::unexpected(rules.error());
    json::array out;
    for (const auto& r : *rules) out.push_back(rule_json(r));
    return out;
}

// The returned id is the new row's for an insert and the given one for an update. An update leaves
// Sort alone, so editing a rule does not move it.
Result<std::int64_t> save_rule(Database& db, const json::object& body) {
    auto rule = read_rule(db, body);
    if (!rule) return std::unexpected(rule.error());
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    std::int64_t id = rule->id;
    if (id == 0) {
        auto added = insert_rule(db, *rule);
        if (!added) return std::unexpected(added.error());
        id = *added;
    } else {
        // An UPDATE that matches no row is no error in SQL, so without this check an unknown id
        // would be reported as saved.
        auto exists = db.scalar("SELECT Id FROM spending_rule WHERE Id = ?", {id});
        if (!exists) return std::unexpected(storage_failure(exists.error()));
        if (!*exists) return std::unexpected(unknown_rule());
        if (auto r = run(db,
                         "UPDATE spending_rule SET Field = ?, Op = ?, Value = ?, SetCategoryId = "
                         "?, SetPayee = ?, Active = ? WHERE Id = ?",
                         {std::string(field_name(rule->field)), std::string(op_name(rule->op)),
                          rule->value, nullable(rule->set_category_id), nullable(rule->set_payee),
                          std::int64_t{rule->active ? 1 : 0}, id});
            !r)
            return std::unexpected(r.error());
    }
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return id;
}

// Looks the rule up first, because deleting a missing row would also succeed quietly. The
// remaining rules keep their Sort values.
Result<void> delete_rule(Database& db, std::int64_t id) {
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    auto exists = db.scalar("SELECT Id FROM spending_rule WHERE Id = ?", {id});
    if (!exists) return std::unexpected(storage_failure(exists.error()));
    if (!*exists) return std::unexpected(unknown_rule());
    if (auto r = run(db, "DELETE FROM spending_rule WHERE Id = ?", {id}); !r) return r;
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

Result<void> reorder_rules(Database& db, const std::vector<std::int64_t>& ids) {
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    // Read inside the transaction, so the ids compared are the ones renumbered below.
    auto rows = query(db, 1, "SELECT Id FROM spending_rule");
    if (!rows) return std::unexpected(rows.error());
    std::set<std::int64_t> stored, given(ids.begin(), ids.end());
    for (const auto& r : *rows) stored.insert(as_int(r[0]));
    // The size test catches duplicates, the set comparison missing or foreign ids. With rules 1, 2
    // and 3 stored, the list 3, 1, 1 shrinks to two distinct ids and fails the first test; 3, 1
    // passes it and fails the second. An empty list is accepted only when no rules are stored.
    if (given.size() != ids.size() || given != stored)
        return std::unexpected(
            bad_request("The new order must list every rule exactly once.", "spending.rule_order"));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Sort runs from 1 without gaps: the list 3, 1, 2 gives rule 3 the Sort 1, rule 1 the Sort
        // 2 and rule 2 the Sort 3.
        if (auto r = run(db, "UPDATE spending_rule SET Sort = ? WHERE Id = ?",
                         {static_cast<std::int64_t>(i + 1), ids[i]});
            !r)
            return r;
    }
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

Result<std::optional<std::int64_t>> rule_category_for(Database& db, std::string_view payee) {
    auto rules = read_rules(db);
    if (!rules) return std::unexpected(rules.error());
    // Rules that are inactive, set only a payee or have a problem are dropped before compiling.
    // Otherwise a payee-only rule early in the order could be the first match and hide a later one
    // that sets a category.
    std::erase_if(*rules, [](const Rule& r) {
        return !r.active || !r.set_category_id || statements::rule_problem(r).has_value();
    });
    auto set = statements::RuleSet::compile(std::move(*rules));
    if (!set) return std::unexpected(storage_failure(set.error()));
    auto hit = set->first_match(payee, "");
    if (!hit || !hit->category_id) return std::optional<std::int64_t>{};
    auto archived =
        db.scalar("SELECT Archived FROM spending_category WHERE Id = ?", {*hit->category_id});
    if (!archived) return std::unexpected(storage_failure(archived.error()));
    // A missing or archived category ends the search with no category; later rules that might also
    // match are not tried.
    if (!*archived || as_int(**archived) != 0) return std::optional<std::int64_t>{};
    return hit->category_id;
}

// Takes the trimmed payee as a contains rule on the payee field and the transaction's category as
// its action. The transaction must exist, not be voided and have both; each refusal has its own
// code, and all are made before the write begins.
Result<std::int64_t> rule_from_transaction(Database& db, std::int64_t txn_id) {
    auto rows = query(
        db, 4, "SELECT Payee, CategoryId, Voided, Kind FROM spending_txn WHERE Id = ?", {txn_id});
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty())
        return std::unexpected(
            Failure{404, "The transaction does not exist.", "spending.txn_unknown", {}});
    const auto& t = rows->front();
    if (as_int(t[2]) != 0)
        return std::unexpected(Failure{
            409, "A voided transaction cannot become a rule.", "spending.rule_from_voided", {}});
    Rule rule;
    rule.field = RuleField::Payee;
    rule.op = RuleOperator::Contains;
    rule.value = spending::trim(as_text(t[0]));
    rule.set_category_id = as_opt_int(t[1]);
    if (rule.value.empty())
        return std::unexpected(
            bad_request("This transaction has no payee to match.", "spending.rule_from_no_payee"));
    if (!rule.set_category_id)
        return std::unexpected(bad_request("This transaction has no category to set.",
                                           "spending.rule_from_no_category"));
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    auto id = insert_rule(db, rule);
    if (!id) return std::unexpected(id.error());
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return *id;
}

}  // namespace brevant::engine::statement_import
