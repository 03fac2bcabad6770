#include "statement_import/import_lines.hpp"

#include <fmt/format.h>
#include <sodium.h>

namespace brevant::engine::statement_import {

namespace {
// Statement millionths per ledger ten-thousandth.
constexpr std::int64_t kMicrosPerUnit = statements::Decimal::kUnit / spending::kMoneyScale;
}  // namespace

Units units_from_statement(statements::Decimal amount) {
    return static_cast<Units>(spending::divide_half_even(amount.micros(), kMicrosPerUnit));
}

statements::Decimal statement_from_units(Units units) {
    return statements::Decimal::from_micros(units * kMicrosPerUnit);
}

std::string bank_line_key(std::string_view bank_id) {
    std::string key = "id:";
    key += bank_id;
    return key;
}

std::string LineKeys::next(const ImportLine& line) {
    if (!line.bank_id.empty()) return bank_line_key(line.bank_id);
    std::string text = fmt::format("{}\x1f{}\x1f{}\x1f{}", spending::format_day(line.day),
                                   line.amount, line.payee, line.memo);
    const int occurrence = seen_[text]++;
    text += fmt::format("\x1f{}", occurrence);
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string("line:") + hex;
}

std::string_view duplicate_code(DuplicateMark mark) {
    switch (mark) {
        case DuplicateMark::None:
            return "";
        case DuplicateMark::Imported:
            return "imported";
        case DuplicateMark::SameBankId:
            return "bank_id";
        case DuplicateMark::Possible:
            return "amount_date";
    }
    return "";
}

std::string duplicate_text(const DuplicateInfo& info) {
    switch (info.mark) {
        case DuplicateMark::None:
            return "";
        case DuplicateMark::Imported:
            return "Imported before from a statement";
        case DuplicateMark::SameBankId:
            return "Same bank transaction id";
        case DuplicateMark::Possible:
            return statements::duplicate_reason_text(
                {info.ledger_id, statements::DuplicateReason::SameAmountNearDate, info.days_apart,
                 false});
    }
    return "";
}

DuplicateInfo from_candidate(const statements::DuplicateCandidate& c) {
    return {c.reason == statements::DuplicateReason::SameBankId ? DuplicateMark::SameBankId
                                                                : DuplicateMark::Possible,
            c.ledger_id, c.days_apart};
}

namespace {

// Bytes of the first `max_chars` code points of `text`.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t max_chars) {
    // Fewer bytes than allowed code points: nothing to cut.
    if (text.size() <= max_chars) return text.size();
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max_chars) return i;
            ++chars;
        }
    }
    return text.size();
}

}  // namespace

std::string cut_utf8(std::string_view text, std::size_t max_chars) {
    return std::string(text.substr(0, utf8_prefix_bytes(text, max_chars)));
}

void cut_utf8_in_place(std::string& text, std::size_t max_chars) {
    text.resize(utf8_prefix_bytes(text, max_chars));
}

}  // namespace brevant::engine::statement_import
