/*
 * Checks the steps that turn a bank statement's raw text into categorised rows: decoding bytes,
 * reading amounts, tidying blanks, finding likely duplicates in the ledger, matching rules and
 * storing an import profile as JSON. Most tests run a table of cases through one function and name
 * the failing case in the message. The functions under test report bad input through empty or
 * error results, so the tables hold refusals beside accepted values. The duplicate tests share a
 * fixture with a small ledger, and the rule tests build on the same regular expressions that have
 * tests of their own.
 */
#include <gtest/gtest.h>

#include "statements/duplicates.hpp"
#include "statements/money.hpp"
#include "statements/rules.hpp"
#include "statements/safe_regex.hpp"
#include "statements/text_encoding.hpp"

namespace brevant::engine::statements {
namespace {

// Reads with the default options and dereferences unchecked, so it is only for amounts known to be
// valid.
Decimal dec(std::string_view text) {
    return *parse_amount(text);
}

// Likewise expects an existing calendar day, since the result of make_date is not checked.
CalendarDate on(int y, int m, int d) {
    return *make_date(y, m, d);
}

// Amounts are held in millionths, so 12.34 is 12'340'000. A negative amount may have a minus in
// front or behind or stand in brackets. Groups may be split by comma, point, blank, no-break space
// or apostrophe, and a currency sign or code may stand beside the number.
TEST(Amounts, Table) {
    struct Case {
        std::string_view text;
        char sep;
        std::optional<std::int64_t> micros;
    } cases[] = {
        {"12.34", '.', 12'340'000},
        {"-12.34", '.', -12'340'000},
        {"+5", '.', 5'000'000},
        {"(89.00)", '.', -89'000'000},
        {"12.50-", '.', -12'500'000},
        {"1,234.56", '.', 1'234'560'000},
        {"1.234,56", ',', 1'234'560'000},
        {"1 234,56", ',', 1'234'560'000},
        {"1\xC2\xA0"
         "234,56",
         ',', 1'234'560'000},
        {"1'234.56", '.', 1'234'560'000},
        {"-1,5", ',', -1'500'000},
        {"9,", ',', 9'000'000},
        {".5", '.', 500'000},
        {"$12.00", '.', 12'000'000},
        {"-\xE2\x82\xAC"
         "3.10",
         '.', -3'100'000},
        {"EUR 1.234,00", ',', 1'234'000'000},
        {"12,34 EUR", ',', 12'340'000},
        {"-00000000001500.0000", '.', -1'500'000'000},
        {"115.8331", '.', 115'833'100},
        {"0.1234567", '.', std::nullopt},  // finer than a millionth
        {"12,5", '.', std::nullopt},       // a comma decimal read with the wrong separator
        {"1,23,456.00", '.', std::nullopt},
        {"1e5", '.', std::nullopt},
        {"", '.', std::nullopt},
        {"-", '.', std::nullopt},
        {"()", '.', std::nullopt},
        {"1234567890123.00", '.', std::nullopt},  // beyond twelve integer digits
        {"abc", '.', std::nullopt},
    };
    for (const auto& c : cases) {
        // Grouping is allowed in every case, so a group must have its full three digits. Otherwise
        // "12,5" read with a point as separator would quietly become 125 instead of being refused,
        // and "1,23,456.00" would pass.
        auto a = parse_amount(c.text, {.decimal_separator = c.sep, .allow_grouping = true});
        EXPECT_EQ(a ? std::optional(a->micros()) : std::nullopt, c.micros) << c.text;
    }
}

TEST(Amounts, AnySeparatorAndText) {
    // With both signs present, the last one is the decimal separator: "1,010.00" and "1.010,00"
    // are the same amount.
    EXPECT_EQ(parse_amount_any_separator("1,010.00")->micros(), 1'010'000'000);
    EXPECT_EQ(parse_amount_any_separator("1.010,00")->micros(), 1'010'000'000);
    EXPECT_EQ(parse_amount_any_separator("-12,5")->micros(), -12'500'000);
    // A single comma followed by three digits is read as grouping, so this is one thousand, while
    // "-12,5" above has a decimal comma.
    EXPECT_EQ(parse_amount_any_separator("1,000")->micros(), 1'000'000'000);
    EXPECT_EQ(dec("-1500").to_string(), "-1500.00");
    EXPECT_EQ(dec("115.8331").to_string(), "115.8331");
    // The argument is a minimum number of decimals, not a limit: asking for 0 still keeps the 5.
    EXPECT_EQ(dec("0.5").to_string(0), "0.5");
    // The sign must survive although the integer part is zero.
    EXPECT_EQ(dec("-0.05").to_string(), "-0.05");
    EXPECT_EQ(dec("12.34").to_minor(2), 1234);
    // 12.345 would leave half a cent over, so there is no result instead of a rounded one.
    EXPECT_EQ(dec("12.345").to_minor(2), std::nullopt);
    // The sum does not fit into 64 bits, which is reported as nothing instead of wrapping round.
    EXPECT_EQ(checked_add(Decimal::from_micros(INT64_MAX), Decimal::from_micros(1)), std::nullopt);
}

// A byte order mark settles the encoding and is not part of the text. Without one, bytes that are
// valid UTF-8 stay as they are and others are read as Windows-1252, so a cut-off sequence such as
// a final C3 turns into a character of its own. In UTF-16 the pair D83D DE00 becomes one character
// of four UTF-8 bytes, while a lone half becomes the replacement character.
TEST(TextEncodings, Table) {
    // Bytes with embedded zeros need an explicit length, because a plain literal would end at the
    // first zero. Some literals are split because a hex escape swallows all hex digits after it:
    // the c of "caf" would become part of the escape.
    struct Case {
        std::string bytes;
        std::string utf8;
        TextEncoding source;
    } cases[] = {
        {"plain", "plain", TextEncoding::Utf8},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "café", TextEncoding::Utf8},
        {"caf\xE9 \x80", "café €", TextEncoding::Windows1252},
        {std::string("\xFF\xFE"
                     "a\0\xE9\0",
                     6),
         "aé", TextEncoding::Utf16Le},
        {std::string("\xFE\xFF\0a\xD8\x3D\xDE\x00", 8), "a\xF0\x9F\x98\x80", TextEncoding::Utf16Be},
        {std::string("\xFF\xFE\x3D\xD8", 4), "\xEF\xBF\xBD",
         TextEncoding::Utf16Le},                                      // lone surrogate
        {"\xC0\xAF", "\xC3\x80\xC2\xAF", TextEncoding::Windows1252},  // overlong UTF-8 is not UTF-8
        // Long ASCII runs before and after the non-ASCII byte.
        {"0123456789abcdefg caf\xC3\xA9 0123456789abcdef",
         "0123456789abcdefg café 0123456789abcdef", TextEncoding::Utf8},
        {"0123456789abcdefg caf\xE9 0123456789abcdef", "0123456789abcdefg café 0123456789abcdef",
         TextEncoding::Windows1252},
        {"0123456789abcdef\xC3", "0123456789abcdef\xC3\x83", TextEncoding::Windows1252},
    };
    for (const auto& c : cases) {
        auto d = decode_text(c.bytes);
        EXPECT_EQ(d.utf8, c.utf8);
        EXPECT_EQ(d.source, c.source);
    }
    // Here the encoding is passed in, so it does not have to be detected.
    EXPECT_EQ(decode_text("caf\xE9", TextEncoding::Windows1252).utf8, "café");
    EXPECT_EQ(encoding_from_label("1252"), TextEncoding::Windows1252);
    EXPECT_EQ(encoding_from_label("UTF-8"), TextEncoding::Utf8);
    EXPECT_EQ(encoding_from_label("EBCDIC"), std::nullopt);
}

TEST(CollapsedBlanks, Table) {
    // Blanks, tabs and line breaks count alike: a run of them becomes one blank, and those at
    // either end go away.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"REWE Markt 12", "REWE Markt 12"},
        {"  two  spaces\there ", "two spaces here"},
        {"line\r\nbreak", "line break"},
        {"a \n b", "a b"},
        {"single space then  double", "single space then double"},
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(collapse_blanks(text), want) << text;
}

// A ledger of seven entries that differ from entry 1 in a telling way: 2 has another payee, 3 the
// same payee in small letters, 4 is weeks later, 5 belongs to another account, 6 has another
// amount, and 6 and 7 carry bank ids.
class DuplicateMatching : public ::testing::Test {
  protected:
    DuplicateMatching()
        : index_({
              {1, "acc", on(2024, 3, 10), dec("-12.50"), "Coffee Bar", ""},
              {2, "acc", on(2024, 3, 14), dec("-12.50"), "Other", ""},
              {3, "acc", on(2024, 3, 12), dec("-12.50"), "coffee bar", ""},
              {4, "acc", on(2024, 3, 30), dec("-12.50"), "Coffee Bar", ""},
              {5, "other", on(2024, 3, 10), dec("-12.50"), "Coffee Bar", ""},
              {6, "acc", on(2024, 3, 1), dec("-99.00"), "Bank", "FIT-1"},
              {7, "acc", on(2024, 3, 11), dec("-12.50"), "Coffee Bar", "FIT-9"},
          }) {}
    // An empty bank id stands for a statement line without one, and the matching then relies on
    // amount and date.
    static StatementRow row(CalendarDate d, std::string_view amount, std::string payee,
                            std::string bank_id = "") {
        StatementRow r;
        r.booked_on = d;
        r.amount = dec(amount);
        r.payee = std::move(payee);
        r.bank_id = std::move(bank_id);
        return r;
    }
    LedgerIndex index_;
};

// For 12 March with a window of 7, entry 3 is 0 days away, 7 is 1 day, and 1 and 2 are both 2
// days. The payee puts 1 before 2, and "Other" as payee turns them round. Entry 4 is 18 days away
// and drops out. A row with the id FIT-2 never meets entry 7, whose id differs, but still meets
// entries without an id.
TEST_F(DuplicateMatching, Table) {
    struct Case {
        std::string name;
        StatementRow row;
        int window;
        std::vector<std::int64_t> ids;
        std::vector<DuplicateReason> reasons;
    } cases[] = {
        // Nearest first; at equal distance the same payee first; 7 carries a bank id, the row none.
        {"amount and date",
         row(on(2024, 3, 12), "-12.50", "Coffee Bar"),
         7,
         {3, 7, 1, 2},
         {DuplicateReason::SameAmountNearDate, DuplicateReason::SameAmountNearDate,
          DuplicateReason::SameAmountNearDate, DuplicateReason::SameAmountNearDate}},
        {"payee breaks the tie", row(on(2024, 3, 12), "-12.50", "Other"), 2, {3, 7, 2, 1}, {}},
        {"window bounds", row(on(2024, 3, 12), "-12.50", "Coffee Bar"), 1, {3, 7}, {}},
        {"zero window", row(on(2024, 3, 12), "-12.50", "x"), 0, {3}, {}},
        {"bank id first, whatever the date",
         row(on(2024, 5, 1), "-99.00", "Bank", "FIT-1"),
         7,
         {6},
         {DuplicateReason::SameBankId}},
        {"other ids are other transactions",
         row(on(2024, 3, 11), "-12.50", "Coffee Bar", "FIT-2"),
         1,
         {1, 3},
         {}},
        {"exact amount only", row(on(2024, 3, 12), "-12.51", "Coffee Bar"), 7, {}, {}},
        {"a cent is no match", row(on(2024, 3, 10), "-12.5001", "Coffee Bar"), 7, {}, {}},
    };
    for (const auto& c : cases) {
        auto found = index_.candidates(c.row, "acc", c.window);
        std::vector<std::int64_t> ids;
        for (const auto& f : found) ids.push_back(f.ledger_id);
        EXPECT_EQ(ids, c.ids) << c.name;
        // An empty list of reasons means they are not checked. The second bound keeps the loop
        // inside found when candidates are missing, which the comparison of ids has already
        // reported.
        for (std::size_t i = 0; i < c.reasons.size() && i < found.size(); ++i)
            EXPECT_EQ(found[i].reason, c.reasons[i]) << c.name;
    }
    // An account the index does not know yields an empty list, not an error.
    EXPECT_TRUE(index_.candidates(row(on(2024, 3, 10), "-12.50", "x"), "unknown").empty());
}

TEST_F(DuplicateMatching, ReasonTexts) {
    auto found = index_.candidates(row(on(2024, 3, 12), "-12.50", "Coffee Bar"), "acc", 7);
    // Stops the test here if there are too few candidates, because the lines below index into the
    // list.
    ASSERT_GE(found.size(), 3u);
    EXPECT_EQ(duplicate_reason_text(found[0]), "Same amount on the same day");
    EXPECT_EQ(duplicate_reason_text(found[1]), "Same amount 1 day apart");
    EXPECT_EQ(duplicate_reason_text(found[2]), "Same amount 2 days apart");
    // The entry says "coffee bar" and the row "Coffee Bar", so payees are compared without regard
    // to case.
    EXPECT_TRUE(found[0].same_payee);
    auto by_id = index_.candidates(row(on(2024, 3, 1), "-99.00", "Bank", "FIT-1"), "acc");
    EXPECT_EQ(duplicate_reason_text(by_id.at(0)), "Same bank transaction id");
}

// A pattern may match anywhere in the text unless it is anchored, and case is ignored, also for
// letters such as ü and for ranges: [A-Z]{3} finds "abc". A brace that opens no repeat is an
// ordinary character. The last two patterns can split the run of a's in a vast number of ways, so
// a matcher that tries them one after another would practically never finish.
TEST(SafeRegexMatching, Table) {
    struct Case {
        std::string_view pattern, text;
        bool match;
    } cases[] = {
        {"coffee", "Morning COFFEE bar", true},
        {"^amzn", "AMZN Mktp DE", true},
        {"^amzn", "Paid AMZN", false},
        {"shop$", "Web Shop", true},
        {"\\bbp\\b", "BP Station 12", true},
        {"\\bbp\\b", "BPX", false},
        {"rewe|edeka|aldi", "EDEKA Markt", true},
        {"^(?:card|pos) \\d{4}", "POS 1234 Berlin", true},
        {"^(?:card|pos) \\d{4}", "POS 123 Berlin", false},
        {"[a-c]x+y?$", "bxxx", true},
        {"[^0-9]+", "1234", false},
        {"gas.*station", "Gas & Oil Station", true},
        {"colou?r", "color", true},
        {"a{2,3}b", "caab", true},
        {"a{2,3}b", "cab", false},
        {"a{2,}b", "aaaaab", true},
        {"\\d+\\.\\d\\d", "EUR 12.50", true},
        {"müller", "Bäckerei MÜLLER", true},
        {"[A-Z]{3}", "abc", true},
        {"\\$\\d", "cost $5", true},
        {"x{", "x{", true},
        {"", "anything", true},
        {"(a+)+b",
         std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac"),
         false},
        {"(a|aa)*c",
         std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"),
         false},
    };
    for (const auto& c : cases) {
        auto re = SafeRegex::compile(c.pattern);
        // The text after << is evaluated only when the assertion fails, which is the one case in
        // which error() may be read.
        ASSERT_TRUE(re) << c.pattern << ": " << re.error();
        EXPECT_EQ(re->search(c.text), c.match) << c.pattern << " on " << c.text;
    }
}

// Beside broken syntax, the list holds constructs that other dialects know, such as \1, (?=a) and
// (?<n>a). They must be refused openly, because a rule that took them as something else would
// match the wrong texts.
TEST(SafeRegexMatching, RefusedPatterns) {
    for (std::string_view p : {"[abc", "(abc", "abc)", "*a", "a**", "\\1", "(?=a)", "(?<n>a)",
                               "a{3,2}", "\\q", "x\\", "[z-a]", "a{1001}"}) {
        EXPECT_FALSE(SafeRegex::compile(p)) << p;
    }
    EXPECT_FALSE(SafeRegex::compile(std::string(kMaxPatternLength + 1, 'a')));
    // The pattern is short, but its repeats multiply to 100 × 100 = 10'000 copies, so the limit on
    // pattern length alone would not stop it.
    EXPECT_FALSE(SafeRegex::compile("(a{100}){100}"));  // too large once expanded
}

TEST(SafeRegexMatching, LooksAtABoundedPrefix) {
    auto re = SafeRegex::compile("needle");
    ASSERT_TRUE(re);
    // "needle" has six letters, so here it ends exactly at the limit. In the next line it starts
    // just behind the limit, and the search reports no match instead of an error.
    EXPECT_TRUE(re->search(std::string(kMaxSubjectLength - 6, 'x') + "needle"));
    EXPECT_FALSE(re->search(std::string(kMaxSubjectLength, 'x') + "needle"));
}

// Builds a rule from its parts. A rule can set a category, a payee or both, and nullopt leaves
// that part alone.
Rule rule(std::int64_t id, int sort, RuleField field, RuleOperator op, std::string value,
          std::optional<std::int64_t> category, std::optional<std::string> payee = std::nullopt,
          bool active = true) {
    Rule r;
    r.id = id;
    r.sort = sort;
    r.field = field;
    r.op = op;
    r.value = std::move(value);
    r.set_category_id = category;
    r.set_payee = std::move(payee);
    r.active = active;
    return r;
}

// Rules are tried by sort value, not by id or position in the list: 4, 2, 3, then 1. "AMZN Mktp"
// therefore ends at rule 4. "REWE Markt Berlin" matches nothing, since Equals wants the whole text
// and "markt" does not contain "market".
TEST(CategorisationRules, FirstMatchTopToBottom) {
    auto set = RuleSet::compile({
        rule(1, 3, RuleField::Payee, RuleOperator::Contains, "market", 10),
        rule(2, 1, RuleField::Payee, RuleOperator::Equals, "REWE Markt", 11, "REWE"),
        rule(3, 2, RuleField::Memo, RuleOperator::Regex, "^rent \\d{4}-\\d{2}$", 12),
        rule(4, 0, RuleField::Payee, RuleOperator::StartsWith, "amzn", std::nullopt, "Amazon"),
        rule(5, -1, RuleField::Payee, RuleOperator::Contains, "rewe", 99, std::nullopt, false),
    });
    ASSERT_TRUE(set) << set.error();
    // Rule 5 is inactive and left out, although its sort value would put it first and it would
    // match "rewe markt".
    EXPECT_EQ(set->size(), 4u);
    struct Case {
        std::string_view payee, memo;
        std::optional<std::int64_t> rule, category;
        std::optional<std::string> new_payee;
    } cases[] = {
        {"rewe markt", "", 2, 11, "REWE"},
        {"REWE Markt Berlin", "", std::nullopt, std::nullopt, std::nullopt},
        {"Farmers Market", "", 1, 10, std::nullopt},
        {"Landlord", "Rent 2024-05", 3, 12, std::nullopt},
        {"Landlord", "Rent 2024-05 late", std::nullopt, std::nullopt, std::nullopt},
        {"AMZN Mktp", "market stuff", 4, std::nullopt, "Amazon"},
        {"  amzn  ", "", 4, std::nullopt, "Amazon"},
    };
    // The matcher that remembers outcomes answers as the rules do, asked twice over in turn.
    RuleMatcher matcher(*set);
    // By the second pass the matcher has met every pair, those without a match included, so an
    // outcome remembered wrongly would differ from the rules' own answer.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            for (bool remembered : {false, true}) {
                auto m = remembered ? matcher.first_match(c.payee, c.memo)
                                    : set->first_match(c.payee, c.memo);
                EXPECT_EQ(m ? std::optional(m->rule_id) : std::nullopt, c.rule) << c.payee;
                // The outcome can be read only when a rule matched; a miss is already covered by
                // the comparison above.
                if (m) {
                    EXPECT_EQ(m->category_id, c.category) << c.payee;
                    EXPECT_EQ(m->payee, c.new_payee) << c.payee;
                }
            }
        }
    }
}

// Texts that would run together in a plain joined key keep their own outcomes.
TEST(CategorisationRules, RememberedOutcomesKeepPayeeAndMemoApart) {
    auto set = RuleSet::compile({
        rule(1, 0, RuleField::Payee, RuleOperator::Equals, "ab", 10),
        rule(2, 1, RuleField::Memo, RuleOperator::Equals, "c", 11),
    });
    ASSERT_TRUE(set) << set.error();
    RuleMatcher matcher(*set);
    // "ab" with "x" and "a" with "bx" both join to "abx". If that were the key, the second lookup
    // would wrongly return rule 1.
    EXPECT_EQ(matcher.first_match("ab", "x")->rule_id, 1);
    EXPECT_EQ(matcher.first_match("a", "bx"), std::nullopt);
    // A separator alone does not help either: "a|b" with "c" and "a" with "b|c" both give "a|b|c",
    // yet only the first has the memo that rule 2 wants.
    EXPECT_EQ(matcher.first_match("a|b", "c")->rule_id, 2);
    EXPECT_EQ(matcher.first_match("a", "b|c"), std::nullopt);
    // A set without rules is valid and simply never matches.
    EXPECT_EQ(RuleMatcher(*RuleSet::compile({})).first_match("ab", "c"), std::nullopt);
}

// Only the first problem is reported: the text to match, then the outcome, then the expression.
// The blank text below also lacks an outcome, and the second rule also has a broken pattern, but
// neither is mentioned.
TEST(CategorisationRules, ProblemsInOrder) {
    EXPECT_EQ(rule_problem(rule(1, 0, RuleField::Payee, RuleOperator::Regex, "  ", std::nullopt)),
              "Enter the text to match");
    EXPECT_EQ(
        rule_problem(rule(1, 0, RuleField::Payee, RuleOperator::Regex, "[x", std::nullopt, " ")),
        "Set a category or a payee");
    EXPECT_EQ(rule_problem(rule(1, 0, RuleField::Payee, RuleOperator::Regex, "[x", 3)),
              "The regular expression is not valid");
    // The same "[x" is fine here, because only the Regex operator treats the value as a pattern.
    EXPECT_EQ(rule_problem(rule(1, 0, RuleField::Payee, RuleOperator::Contains, "[x", 3)),
              std::nullopt);
    // One bad rule makes the whole set fail, and the message names its id so that the user can
    // find it.
    auto refused = RuleSet::compile({rule(7, 0, RuleField::Memo, RuleOperator::Regex, "(", 3)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Rule 7: The regular expression is not valid");
    EXPECT_EQ(rule_operator_from("startswith"), RuleOperator::StartsWith);
    EXPECT_EQ(rule_field_from("memo"), RuleField::Memo);
    EXPECT_EQ(rule_operator_from("like"), std::nullopt);
}

}  // namespace
}  // namespace brevant::engine::statements

#include <boost/json.hpp>

#include "statements/profile_json.hpp"

namespace brevant::engine::statements {
namespace {

// Covers reading a profile, writing it and reading it again, the defaults for absent members, and
// the errors for wrong ones.
TEST(ImportProfileJson, RoundTripAndRefusals) {
    auto parsed = profile_from_json(
        boost::json::parse(R"({"AccountId": 4, "ColumnMap": {"Date": "Buchungstag", "Amount": null,
        "Debit": "Soll", "Credit": 5, "Payee": "", "Memo": null, "Id": null}, "DateFormat": "dd.MM.yyyy",
        "DecimalSeparator": ",", "SignMode": "debitcredit", "Delimiter": "\t", "HasHeader": false})"));
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(parsed->columns.date, "Buchungstag");
    // A column can be given by name or by number, and a number is kept as text.
    EXPECT_EQ(parsed->columns.credit, "5");
    EXPECT_FALSE(parsed->columns.payee);
    EXPECT_EQ(parsed->sign_mode, SignMode::DebitCredit);
    EXPECT_EQ(parsed->delimiter, '\t');
    EXPECT_FALSE(parsed->has_header);
    // Compares the two written forms with each other, not with the input above, because reading
    // already changes the form, as when the number 5 becomes "5".
    auto again = profile_from_json(profile_to_json(*parsed));
    ASSERT_TRUE(again);
    EXPECT_EQ(boost::json::serialize(profile_to_json(*again)),
              boost::json::serialize(profile_to_json(*parsed)));

    // An empty object is a valid profile in which absent members take their defaults.
    auto defaults = profile_from_json(boost::json::parse("{}"));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->date_format, "yyyy-MM-dd");
    EXPECT_EQ(defaults->delimiter, ',');
    EXPECT_TRUE(defaults->has_header);

    // An error carries a readable text, a stable-looking code and parameters. A code that several
    // members can share, such as import.profile.column, names the member in its parameters. The
    // type is checked before the value, so a SignMode of 1 is told to be text and not which words
    // are allowed.
    struct Case {
        std::string_view json, error, code, params;
    } cases[] = {
        {R"({"DecimalSeparator": ";"})", "DecimalSeparator must be \".\" or \",\".",
         "import.profile.decimal_separator", "{}"},
        {R"({"SignMode": "both"})", "SignMode must be \"signed\" or \"debitcredit\".",
         "import.profile.sign_mode", "{}"},
        {R"({"Delimiter": "x"})",
         "Delimiter must be a comma, a semicolon, a tab or a vertical bar.",
         "import.profile.delimiter", "{}"},
        {R"({"HasHeader": "yes"})", "HasHeader must be true or false.", "import.profile.has_header",
         "{}"},
        {R"({"ColumnMap": {"Date": true}})", "ColumnMap.Date must be a column name or number.",
         "import.profile.column", R"({"name":"ColumnMap.Date"})"},
        {R"({"ColumnMap": 3})", "ColumnMap must be an object.", "import.profile.column_map", "{}"},
        {R"({"DateFormat": ""})", "DateFormat must be a date pattern.",
         "import.profile.date_format", "{}"},
        {R"({"SignMode": 1})", "SignMode must be text.", "import.profile.text",
         R"({"name":"SignMode"})"},
        {R"([1])", "The import profile must be an object.", "import.profile.object", "{}"},
    };
    for (const auto& c : cases) {
        auto r = profile_from_json(boost::json::parse(c.json));
        // Must stop the test on success, because the lines below read error().
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error().text, c.error);
        EXPECT_EQ(r.error().code, c.code) << c.json;
        EXPECT_EQ(boost::json::serialize(r.error().params), c.params) << c.json;
    }
}

}  // namespace
}  // namespace brevant::engine::statements
