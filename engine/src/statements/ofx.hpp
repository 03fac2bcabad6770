#pragma once

#include <string_view>

#include "statements/statement.hpp"

namespace brevant::engine::statements {

// OFX 1.x (SGML, closing tags of values optional, charset from the header), OFX 2.x (XML) and
// QFX (OFX with the Quicken bank id). Bank, credit card and the cash lines of investment
// statements; every statement in the file.
ParseResult parse_ofx(std::string_view bytes,
                      StatementFormat format = StatementFormat::Ofx) noexcept;

}  // namespace brevant::engine::statements
