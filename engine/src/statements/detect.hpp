#pragma once

#include <optional>
#include <string_view>

#include "statements/delimited.hpp"
#include "statements/qif.hpp"
#include "statements/statement.hpp"

namespace brevant::engine::statements {

// Names the format of a statement file from its content, helped by its name: XML with a
// camt.053 document or an OFX root, OFX headers, MT940 tags, QIF headers; delimited text
// otherwise for .csv and .txt. Nothing when the file is no statement this product reads.
std::optional<StatementFormat> detect_format(std::string_view file_name, std::string_view bytes);

struct StatementOptions {
    DelimitedProfile profile;  // for delimited text
    QifOptions qif;
};

// Detects and reads; a file of no known format is refused with the reason.
ParseResult parse_statement(std::string_view file_name, std::string_view bytes,
                            const StatementOptions& options = {}) noexcept;

}  // namespace brevant::engine::statements
