#pragma once

#include <string_view>

#include "statements/statement.hpp"

namespace brevant::engine::statements {

// SWIFT MT940 customer statements, with or without the SWIFT envelope, any number of
// statements in one file; :86: details continued over several lines are joined.
ParseResult parse_mt940(std::string_view bytes) noexcept;

}  // namespace brevant::engine::statements
