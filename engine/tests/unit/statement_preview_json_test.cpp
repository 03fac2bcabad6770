/*
 * Rows are written member by member into PreviewRowsJson, closed off, and joined by finish with
 * the members of an already serialized object. The tests read the result back through a JSON
 * parser and compare values, so the order of members in an object does not matter here, while the
 * order of rows does. A row must be opened before its members are written and closed before the
 * next one or finish. Writers filled separately can be appended to each other before finish.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "statement_import/preview_json.hpp"

using namespace brevant::engine::statement_import;
namespace json = boost::json;

namespace {

// Malformed text is reported without stopping the test. The value returned is then null, so the
// comparison that follows fails too.
json::value parsed(const std::string& text) {
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    EXPECT_FALSE(ec) << text;
    return v;
}

}  // namespace

TEST(StatementPreviewJson, RowsAndTheOtherMembersMakeOneObject) {
    PreviewRowsJson out(2);
    out.begin_row();
    out.integer("Line", 2);
    out.text("Amount", "-12.50");
    // An empty payee is expected as null, not as "". The plain text call has no such rule.
    out.text_or_null("Payee", "");
    out.integer_or_null("CategoryId", std::nullopt);
    out.integer_or_null("RuleId", 7);
    out.boolean("Include", true);
    out.boolean("Duplicate", false);
    out.end_row();
    out.begin_row();
    out.text_or_null("Payee", "Caf\xc3\xa9");
    out.end_row();
    const auto answer = parsed(std::move(out).finish(
        json::serialize(json::object{{"Format", "CSV"}, {"RowsSkipped", 1}})));
    // A braced list made only of pairs led by a string becomes an object, any other list an array.
    // That is why the two rows form an array of objects.
    const json::value expected = {{"Rows",
                                   {{{"Line", 2},
                                     {"Amount", "-12.50"},
                                     {"Payee", nullptr},
                                     {"CategoryId", nullptr},
                                     {"RuleId", 7},
                                     {"Include", true},
                                     {"Duplicate", false}},
                                    {{"Payee", "Caf\xc3\xa9"}}}},
                                  {"Format", "CSV"},
                                  {"RowsSkipped", 1}};
    EXPECT_EQ(answer, expected);
}

TEST(StatementPreviewJson, TextsAreEscapedAsJsonReadsThem) {
    // The explicit length 9 counts 3 letters, the NUL, 4 letters and the bell. Without it the
    // string would end at "nul" and the zero byte would go untested.
    const std::string texts[] = {
        "say \"hi\"",
        "back\\slash",
        "tab\there",
        "line\nbreak\r",
        std::string("nul\0bell\x07", 9),
        "\xe2\x82\xac 5",
    };
    for (const auto& t : texts) {
        PreviewRowsJson out(1);
        out.begin_row();
        out.text("Memo", t);
        out.end_row();
        const auto answer = parsed(std::move(out).finish("{}"));
        EXPECT_EQ(answer.at("Rows").at(0).at("Memo").as_string(), t);
    }
}

TEST(StatementPreviewJson, NoRowsIsAnEmptyList) {
    const auto answer = parsed(PreviewRowsJson(0).finish("{\"RowsSkipped\":3}"));
    EXPECT_EQ(answer, (json::value{{"Rows", json::array{}}, {"RowsSkipped", 3}}));
}

// Empty pieces stand in the middle and at the front because that is where a separator could be
// doubled or left leading, which would make the text invalid JSON.
TEST(StatementPreviewJson, PiecesWrittenApartJoinInOrder) {
    const auto piece = [](std::initializer_list<int> lines) {
        PreviewRowsJson out(lines.size());
        for (int line : lines) {
            out.begin_row();
            out.integer("Line", line);
            out.end_row();
        }
        return out;
    };
    PreviewRowsJson whole = piece({1, 2});
    whole.append(piece({}));
    whole.append(piece({3}));
    PreviewRowsJson empty_first = piece({});
    empty_first.append(piece({4}));
    const json::value one = {{"Line", 1}}, two = {{"Line", 2}}, three = {{"Line", 3}},
                      four = {{"Line", 4}};
    EXPECT_EQ(parsed(std::move(whole).finish("{}")),
              (json::value{{"Rows", json::array{one, two, three}}}));
    EXPECT_EQ(parsed(std::move(empty_first).finish("{}")),
              (json::value{{"Rows", json::array{four}}}));
}
