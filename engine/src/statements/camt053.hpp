#pragma once

#include <string_view>

#include "statements/statement.hpp"

namespace brevant::engine::statements {

// ISO 20022 bank-to-customer statements (camt.053, any version): every statement in the file,
// one row per booked entry; pending entries are listed as skipped.
ParseResult parse_camt053(std::string_view bytes) noexcept;

}  // namespace brevant::engine::statements
