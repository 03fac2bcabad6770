#include <fmt/format.h>
#include <gtest/gtest.h>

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

TEST(StatementImportLines, KeysRecogniseTheSameLinesOfTheSameFileAgain) {
    const ImportLine coffee{"", day(2024, 3, 1), -35'000, "Cafe", "Card"};
    const ImportLine other{"", day(2024, 3, 1), -35'000, "Cafe", "Cash"};
    LineKeys first, second;
    const auto a1 = first.next(coffee), a2 = first.next(coffee), b = first.next(other);
    // Two equal coffees on one day are two lines; a second reading gives the same keys.
    EXPECT_NE(a1, a2);
    EXPECT_NE(a1, b);
    EXPECT_EQ(second.next(coffee), a1);
    EXPECT_EQ(second.next(coffee), a2);
    EXPECT_EQ(second.next(other), b);
    // The bank's id is the key when the file has one, whatever else the line says.
    ImportLine with_id = coffee;
    with_id.bank_id = "FIT-7";
    EXPECT_EQ(first.next(with_id), "id:FIT-7");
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
