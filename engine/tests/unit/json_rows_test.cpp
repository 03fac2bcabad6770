/*
 * Checks the JSON text that JsonRows builds row by row. Each test fills a writer through
 * begin_row, the typed member calls and end_row, then spends it with finish_object, which joins
 * the rows to the members of an already serialized object. The result is parsed and compared as a
 * value, so the order of members and the spacing do not matter.
 */
#include "contract/json_rows.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

using brevant::engine::contract::JsonRows;
namespace json = boost::json;

namespace {

// Malformed text is reported with its content but does not stop the test; the caller then gets a
// JSON null.
json::value parsed(const std::string& text) {
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    EXPECT_FALSE(ec) << text;
    return v;
}

}  // namespace

TEST(JsonRowsInAnObject, RowsAndTheOtherMembersMakeOneObject) {
    auto out = JsonRows::member_of_object("Rows", 64);
    out.begin_row();
    out.integer("Line", 2);
    out.text("Amount", "-12.50");
    // An empty text and a missing number both have to come out as null, not as "" or a dropped
    // member.
    out.text_or_null("Payee", "");
    out.integer_or_null("CategoryId", std::nullopt);
    out.integer_or_null("RuleId", 7);
    out.boolean("Include", true);
    out.boolean("Duplicate", false);
    out.end_row();
    out.begin_row();
    // Rows need not carry the same members, and UTF-8 bytes pass through unchanged.
    out.text_or_null("Payee", "Caf\xc3\xa9");
    out.end_row();
    const auto answer = parsed(std::move(out).finish_object(
        json::serialize(json::object{{"Format", "CSV"}, {"RowsSkipped", 1}})));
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

TEST(JsonRowsInAnObject, TextsAreEscapedAsJsonReadsThem) {
    // The text with a NUL inside is built with its length of 9, since a plain literal would end at
    // the NUL.
    const std::string texts[] = {
        "say \"hi\"",
        "back\\slash",
        "tab\there",
        "line\nbreak\r",
        std::string("nul\0bell\x07", 9),
        "\xe2\x82\xac 5",
    };
    for (const auto& t : texts) {
        auto out = JsonRows::member_of_object("Rows", 64);
        out.begin_row();
        out.text("Memo", t);
        out.end_row();
        const auto answer = parsed(std::move(out).finish_object("{}"));
        EXPECT_EQ(answer.at("Rows").at(0).at("Memo").as_string(), t);
    }
}

TEST(JsonRowsInAnObject, NoRowsIsAnEmptyList) {
    const auto answer =
        parsed(JsonRows::member_of_object("Rows", 0).finish_object("{\"RowsSkipped\":3}"));
    EXPECT_EQ(answer, (json::value{{"Rows", json::array{}}, {"RowsSkipped", 3}}));
}

TEST(JsonRowsInAnObject, PiecesWrittenApartJoinInOrder) {
    const auto piece = [](std::initializer_list<int> lines) {
        auto out = JsonRows::member_of_object("Rows", 64);
        for (int line : lines) {
            out.begin_row();
            out.integer("Line", line);
            out.end_row();
        }
        return out;
    };
    JsonRows whole = piece({1, 2});
    // A piece without rows must add nothing, not even a comma, between rows 2 and 3.
    whole.append(piece({}));
    // A default-made writer has no member name; its row still lands in the "Rows" list of the
    // writer that takes it.
    JsonRows bare;
    bare.begin_row();
    bare.integer("Line", 3);
    bare.end_row();
    whole.append(std::move(bare));
    // The other way round: the receiver is empty, so row 4 must not get a comma before it.
    JsonRows empty_first = piece({});
    empty_first.append(piece({4}));
    const json::value one = {{"Line", 1}}, two = {{"Line", 2}}, three = {{"Line", 3}},
                      four = {{"Line", 4}};
    EXPECT_EQ(parsed(std::move(whole).finish_object("{}")),
              (json::value{{"Rows", json::array{one, two, three}}}));
    EXPECT_EQ(parsed(std::move(empty_first).finish_object("{}")),
              (json::value{{"Rows", json::array{four}}}));
}
