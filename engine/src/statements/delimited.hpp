#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statements/statement.hpp"
#include "statements/text_encoding.hpp"

namespace brevant::engine::statements {

enum class SignMode { Signed, DebitCredit };

// Each member names a column: its header text, or with no header row its index from 0 as text.
struct ColumnMap {
    std::optional<std::string> date, amount, debit, credit, payee, memo, id;
};

// How one account's bank writes its delimited statements.
struct DelimitedProfile {
    ColumnMap columns;
    std::string date_format = "yyyy-MM-dd";
    char decimal_separator = '.';
    SignMode sign_mode = SignMode::Signed;
    char delimiter = ',';
    bool has_header = true;
    std::optional<TextEncoding> encoding;  // unset: from the byte-order mark or the bytes
};

// Reads a date written in a pattern of yyyy, yy, MM, M, dd, d and literal characters; a time
// after the date ("2024-03-01 10:15") is allowed.
std::optional<CalendarDate> parse_date_pattern(std::string_view text, std::string_view pattern);

// Splits delimited text into records of fields (quotes, doubled quotes, line breaks inside
// quotes, CRLF); each record keeps the line it starts on.
struct DelimitedRecord {
    std::size_t line = 0;
    std::vector<std::string> fields;
};
std::vector<DelimitedRecord> split_records(std::string_view text, char delimiter,
                                           std::size_t max_records = SIZE_MAX);

// Rows of a delimited statement under a profile. A missing column mapping reads no rows and
// skips none, so the preview asks for the mapping; a line that does not fit is skipped with why.
ParseResult parse_delimited(std::string_view bytes, const DelimitedProfile& profile) noexcept;

// A first profile for a file never seen: delimiter, header row, the columns by their titles,
// the date pattern and the decimal separator of the first rows.
DelimitedProfile guess_profile(std::string_view bytes) noexcept;

}  // namespace brevant::engine::statements
