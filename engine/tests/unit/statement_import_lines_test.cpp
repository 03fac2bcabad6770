#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "contract/json_rows.hpp"
#include "statement_import/import_lines.hpp"

using namespace brevant::engine::statement_import;
using brevant::engine::statements::Decimal;
namespace contract = brevant::engine::contract;
namespace spending = brevant::engine::spending;

namespace {

Day day(int y, unsigned m, unsigned d) {
    return Day(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d});
}

}  // namespace

TEST(StatementImportLines, StatementAmountsBecomeLedgerUnitsHalfToEven) {
    struct Case {
        std::int64_t micros;
        Units units;
    } cases[] = {
        {-23'450'000, -234'500},
        {1'000'050, 10'000},
        {1'000'150, 10'002},
        {-1'000'050, -10'000},
        {49, 0},
        {51, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(units_from_statement(Decimal::from_micros(c.micros)), c.units) << c.micros;
    }
    EXPECT_EQ(statement_from_units(-234'500).micros(), -23'450'000);
}

std::vector<std::string> keys_of(const std::vector<ImportLine>& lines) {
    return line_keys(lines.size(), [&](std::size_t i) -> const ImportLine& { return lines[i]; });
}

TEST(StatementImportLines, KeysRecogniseTheSameLinesOfTheSameFileAgain) {
    const ImportLine coffee{"", day(2024, 3, 1), -35'000, "Cafe", "Card"};
    const ImportLine other{"", day(2024, 3, 1), -35'000, "Cafe", "Cash"};
    ImportLine with_id = coffee;
    with_id.bank_id = "FIT-7";
    const auto keys = keys_of({coffee, with_id, coffee, other});
    // Two equal coffees on one day are two lines; the bank's id is the key when the file has
    // one, whatever else the line says, and it does not count as an equal line.
    EXPECT_EQ(keys, (std::vector<std::string>{"line:69f7ae8d9343da47b847469f0703b370", "id:FIT-7",
                                              "line:2b522dfe576fe4a49da394e4f7bb8c0d",
                                              "line:5f6ac66b7732ceea438e231edee71bbc"}));
    // A second reading gives the same keys; the values above are those vaults already hold.
    EXPECT_EQ(keys_of({coffee, with_id, coffee, other}), keys);
}

// A large file is keyed in parts, yet each line's key is the one it has behind the same number
// of equal lines in a small file: equal lines are counted across the parts' borders.
TEST(StatementImportLines, KeysOfALargeFileCountEqualLinesAcrossItsParts) {
    std::vector<ImportLine> lines;
    for (int i = 0; i < 90'000; ++i)
        lines.push_back({i % 7 == 0 ? fmt::format("B{}", i) : "",
                         day(2024, 1, static_cast<unsigned>(1 + i % 28)), -10'000 - (i % 50),
                         "Shop", ""});
    const auto keys = keys_of(lines);
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
    for (std::size_t at : {1u, 22'499u, 22'501u, 45'001u, 67'502u, 89'998u}) {
        ASSERT_TRUE(lines[at].bank_id.empty()) << at;
        std::size_t equal_before = 0;
        for (std::size_t i = 0; i < at; ++i)
            if (lines[i].bank_id.empty() && lines[i].day == lines[at].day &&
                lines[i].amount == lines[at].amount)
                ++equal_before;
        EXPECT_EQ(keys[at], keys_of(std::vector(equal_before + 1, lines[at])).back()) << at;
    }
}

TEST(StatementImportLines, DuplicateMarksExplainThemselves) {
    EXPECT_EQ(duplicate_text({DuplicateMark::Imported, 4, 0}), "Imported before from a statement");
    EXPECT_EQ(duplicate_text({DuplicateMark::Possible, 4, 2}), "Same amount 2 days apart");
    EXPECT_EQ(duplicate_code(DuplicateMark::SameBankId), "bank_id");
    EXPECT_EQ(duplicate_code(DuplicateMark::None), "");
}

// The preview writes ledger amounts through the row writer: the same text the ledger shows.
TEST(StatementImportLines, AmountsWrittenAsTheLedgerFormatsThem) {
    for (Units units : {Units{0}, Units{1}, Units{-1}, Units{12'345}, Units{-1'234'500},
                        Units{10'000}, Units{-99'990}, Units{999'999'999'999}}) {
        contract::JsonRows out;
        out.begin_row();
        out.amount("A", statement_from_units(units).micros());
        out.end_row();
        EXPECT_EQ(std::move(out).finish(),
                  fmt::format("[{{\"A\":\"{}\"}}]", spending::format_money(units)));
    }
}

TEST(StatementImportLines, LongTextsAreCutBetweenCharacters) {
    EXPECT_EQ(cut_utf8("Café Métro", 4), "Café");
    EXPECT_EQ(cut_utf8("Café", 10), "Café");
    EXPECT_EQ(cut_utf8("€€€", 2), "€€");
    for (auto [text, max, want] :
         {std::tuple<std::string, std::size_t, std::string>{"Café Métro", 4, "Café"},
          {"Café", 4, "Café"},
          {"€€€", 2, "€€"},
          {"abc", 0, ""}}) {
        cut_utf8_in_place(text, max);
        EXPECT_EQ(text, want);
    }
}
