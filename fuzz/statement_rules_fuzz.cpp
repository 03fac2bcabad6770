// Rule patterns from outside: the first line is a pattern, the rest the text it is matched on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/rules.hpp"
#include "statements/safe_regex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brevant::engine::statements;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto nl = input.find('\n');
    std::string_view pattern = input.substr(0, nl);
    std::string_view text =
        nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    if (auto re = SafeRegex::compile(pattern)) (void)re->search(text);
    Rule rule;
    rule.op = RuleOperator::Regex;
    rule.value = std::string(pattern);
    rule.set_category_id = 1;
    if (auto set = RuleSet::compile({rule})) (void)set->first_match(text, text);
    rule.op = RuleOperator::Contains;
    if (auto set = RuleSet::compile({rule})) (void)set->first_match(text, text);
    return 0;
}
