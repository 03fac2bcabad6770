#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "statements/safe_regex.hpp"

namespace brevant::engine::statements {

enum class RuleField { Payee, Memo };
enum class RuleOperator { Contains, Equals, StartsWith, Regex };

// Wire names: "payee" / "memo"; "contains", "equals", "startswith", "regex".
std::optional<RuleField> rule_field_from(std::string_view name);
std::optional<RuleOperator> rule_operator_from(std::string_view name);

struct Rule {
    std::int64_t id = 0;
    int sort = 0;
    RuleField field = RuleField::Payee;
    RuleOperator op = RuleOperator::Contains;
    std::string value;
    std::optional<std::int64_t> set_category_id;
    std::optional<std::string> set_payee;
    bool active = true;
};

// What a rule does to the transaction it matches.
struct RuleOutcome {
    std::int64_t rule_id = 0;
    std::optional<std::int64_t> category_id;
    std::optional<std::string> payee;
};

// The first sentence that refuses a rule, checked in order: "Enter the text to match",
// "Set a category or a payee", "The regular expression is not valid".
std::optional<std::string> rule_problem(const Rule& rule);

// Rules ready to apply top to bottom (by sort, then id); inactive rules are left out.
// Texts compare ignoring case; a regular expression looks at most kMaxSubjectLength characters.
class RuleSet {
  public:
    // A rule that does not pass `rule_problem` is refused with its id and sentence.
    static std::expected<RuleSet, std::string> compile(std::vector<Rule> rules);

    // The first match wins.
    std::optional<RuleOutcome> first_match(std::string_view payee, std::string_view memo) const;

    std::size_t size() const { return rules_.size(); }
    bool reads(RuleField field) const;

  private:
    struct Compiled {
        Rule rule;
        std::u32string folded_value;
        std::optional<SafeRegex> regex;
    };
    std::vector<Compiled> rules_;
};

// The rules applied to the many lines of one statement, where the same payee comes again and
// again: the outcome for the texts the rules read is worked out once. One per thread.
class RuleMatcher {
  public:
    explicit RuleMatcher(const RuleSet& rules);
    std::optional<RuleOutcome> first_match(std::string_view payee, std::string_view memo);

  private:
    // Past this many distinct texts the rules are simply run again.
    static constexpr std::size_t kMaxRemembered = 65'536;
    const RuleSet& rules_;
    bool payee_, memo_;
    std::string key_;
    std::unordered_map<std::string, std::optional<RuleOutcome>> seen_;
};

}  // namespace brevant::engine::statements
