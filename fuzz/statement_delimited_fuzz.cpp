// Delimited statements: the guessed profile, and profiles steered by the first input byte
// (delimiter, sign mode, decimal separator, header row, date pattern, column keys).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/delimited.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brevant::engine::statements;
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto guessed = guess_profile(bytes);
    (void)parse_delimited(bytes, guessed);

    uint8_t knobs = data[0];
    DelimitedProfile p;
    const char delimiters[] = {',', ';', '\t', '|'};
    const char* patterns[] = {"yyyy-MM-dd", "dd.MM.yyyy", "MM/dd/yy", "d.M.yyyy"};
    p.delimiter = delimiters[knobs & 3];
    p.date_format = patterns[(knobs >> 2) & 3];
    p.sign_mode = (knobs & 16) ? SignMode::DebitCredit : SignMode::Signed;
    p.decimal_separator = (knobs & 32) ? ',' : '.';
    p.has_header = (knobs & 64) == 0;
    p.columns.date = "0";
    p.columns.amount = "1";
    p.columns.debit = "1";
    p.columns.credit = "2";
    p.columns.payee = "3";
    p.columns.memo = "4";
    p.columns.id = "5";
    (void)parse_delimited(bytes, p);
    return 0;
}
