/*
 * Turns the user's rules into a sorted, checked RuleSet and finds the first rule that matches a
 * payee and memo. RuleSet::compile runs rule_problem on each active rule, so first_match can count
 * on a value that is not blank and, for Regex, on a compiled pattern. RuleMatcher sits on top and
 * remembers outcomes under the texts as given. It holds a reference to its RuleSet, which must
 * outlive it and stay unchanged while it is in use.
 */
#include "statements/rules.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "statements/statement.hpp"
#include "statements/text_match.hpp"

namespace brevant::engine::statements {

std::optional<RuleField> rule_field_from(std::string_view name) {
    if (iequals(name, "payee")) return RuleField::Payee;
    if (iequals(name, "memo")) return RuleField::Memo;
    return std::nullopt;
}

std::optional<RuleOperator> rule_operator_from(std::string_view name) {
    if (iequals(name, "contains")) return RuleOperator::Contains;
    if (iequals(name, "equals")) return RuleOperator::Equals;
    if (iequals(name, "startswith") || iequals(name, "starts with") ||
        iequals(name, "starts_with")) {
        return RuleOperator::StartsWith;
    }
    if (iequals(name, "regex")) return RuleOperator::Regex;
    return std::nullopt;
}

std::optional<std::string> rule_problem(const Rule& rule) {
    // A blank value has to be refused: an empty text is found at position 0 of every subject, so
    // Contains and StartsWith would match everything.
    if (trim(rule.value).empty()) return "Enter the text to match";
    // A payee made only of blanks counts as none, the same test first_match makes before it fills
    // the outcome.
    if (!rule.set_category_id && (!rule.set_payee || trim(*rule.set_payee).empty()))
        return "Set a category or a payee";
    if (rule.op == RuleOperator::Regex && !SafeRegex::compile(trim(rule.value)))
        return "The regular expression is not valid";
    return std::nullopt;
}

std::expected<RuleSet, std::string> RuleSet::compile(std::vector<Rule> rules) {
    std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) {
        return a.sort != b.sort ? a.sort < b.sort : a.id < b.id;
    });
    RuleSet set;
    for (auto& r : rules) {
        // Skipped before the check, so a broken inactive rule does no harm, while one broken
        // active rule refuses the whole set.
        if (!r.active) continue;
        if (auto problem = rule_problem(r))
            return std::unexpected(fmt::format("Rule {}: {}", r.id, *problem));
        Compiled c;
        c.folded_value = folded(r.value, kMaxSubjectLength);
        // The dereference relies on rule_problem having just compiled the same trimmed text. The
        // pattern itself is not folded, since folding case would make \d and \D the same. Both
        // reads of r.value must come before the move below.
        if (r.op == RuleOperator::Regex) c.regex = *SafeRegex::compile(trim(r.value));
        c.rule = std::move(r);
        set.rules_.push_back(std::move(c));
    }
    return set;
}

std::optional<RuleOutcome> RuleSet::first_match(std::string_view payee,
                                                std::string_view memo) const {
    // Each text is folded once for all rules.
    std::optional<std::u32string> folded_payee, folded_memo;
    for (const auto& c : rules_) {
        auto& cache = c.rule.field == RuleField::Payee ? folded_payee : folded_memo;
        if (!cache)
            cache = folded(c.rule.field == RuleField::Payee ? payee : memo, kMaxSubjectLength);
        const std::u32string& text = *cache;
        bool hit = false;
        switch (c.rule.op) {
            case RuleOperator::Contains:
                hit = text.find(c.folded_value) != std::u32string::npos;
                break;
            case RuleOperator::Equals:
                hit = text == c.folded_value;
                break;
            case RuleOperator::StartsWith:
                hit = text.starts_with(c.folded_value);
                break;
            case RuleOperator::Regex:
                hit = c.regex->search(text);
                break;
        }
        if (hit) {
            RuleOutcome out{c.rule.id, c.rule.set_category_id, std::nullopt};
            if (c.rule.set_payee && !trim(*c.rule.set_payee).empty())
                out.payee = std::string(trim(*c.rule.set_payee));
            return out;
        }
    }
    return std::nullopt;
}

bool RuleSet::reads(RuleField field) const {
    return std::any_of(rules_.begin(), rules_.end(),
                       [field](const Compiled& c) { return c.rule.field == field; });
}

RuleMatcher::RuleMatcher(const RuleSet& rules)
    : rules_(rules), payee_(rules.reads(RuleField::Payee)), memo_(rules.reads(RuleField::Memo)) {}

std::optional<RuleOutcome> RuleMatcher::first_match(std::string_view payee, std::string_view memo) {
    if (rules_.size() == 0) return std::nullopt;
    // Only the texts some rule reads tell outcomes apart; the payee goes in after its length,
    // so no pair of texts can pass for another.
    key_.clear();
    // Payee "Shell" with memo "fuel" gives "5:Shell|fuel" when the rules read both fields, and
    // "5:Shell" when they read only the payee.
    if (payee_) key_.append(std::to_string(payee.size())).append(1, ':').append(payee);
    if (memo_) key_.append(1, '|').append(memo);
    // A remembered nullopt is a hit too, so texts that no rule matches are not run through the
    // rules again.
    if (auto hit = seen_.find(key_); hit != seen_.end()) return hit->second;
    auto outcome = rules_.first_match(payee, memo);
    if (seen_.size() < kMaxRemembered) seen_.emplace(key_, outcome);
    return outcome;
}

}  // namespace brevant::engine::statements
