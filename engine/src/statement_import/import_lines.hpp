#pragma once
// Pure pieces of the statement import: statement amounts as ledger money, the key that recognises
// a statement line when the same file comes again, and the duplicate marks of a preview row.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spending/calendar.hpp"
#include "spending/money.hpp"
#include "statements/duplicates.hpp"
#include "statements/money.hpp"

namespace brevant::engine::statement_import {

using spending::Day;
using spending::Units;

// Statement amounts carry up to six decimals, the ledger four: the rest is rounded half-to-even.
Units units_from_statement(statements::Decimal amount);
statements::Decimal statement_from_units(Units units);

// One statement line as the ledger would book it; `amount` is signed (negative for money out).
struct ImportLine {
    std::string bank_id;
    Day day{};
    Units amount = 0;
    std::string payee;
    std::string memo;
};

// Keys of the lines of one file, in file order. With a bank id the key is that id; without one
// it is a digest of the day, the amount and the texts with the count of identical lines before
// it, so two equal coffees on one day stay two lines and the same file gives the same keys.
// Large files are keyed on a few threads; only the counting goes through the lines in order.
std::vector<std::string> line_keys(std::size_t count,
                                   const std::function<const ImportLine&(std::size_t)>& line_at);

// The key of a line the bank gave an id: that id alone, wherever the line stands in the file.
std::string bank_line_key(std::string_view bank_id);

// How a preview row relates to the ledger: already imported (the same key), the same bank id,
// or a possible duplicate by amount and date. Only the first two are certain.
enum class DuplicateMark { None, Imported, SameBankId, Possible };

struct DuplicateInfo {
    DuplicateMark mark = DuplicateMark::None;
    std::int64_t ledger_id = 0;
    int days_apart = 0;
};

// The wire code of a mark: "", "imported", "bank_id", "amount_date".
std::string_view duplicate_code(DuplicateMark mark);
// The English sentence beside the row.
std::string duplicate_text(const DuplicateInfo& info);

DuplicateInfo from_candidate(const statements::DuplicateCandidate& candidate);

// Cuts UTF-8 text to at most `max_chars` code points without splitting one.
std::string cut_utf8(std::string_view text, std::size_t max_chars);
// The same, cutting the text where it is.
void cut_utf8_in_place(std::string& text, std::size_t max_chars);

}  // namespace brevant::engine::statement_import
