#pragma once

#include <optional>
#include <string_view>

#include "statements/statement.hpp"

namespace brevant::engine::statements {

struct QifOptions {
    // Day before month in dates like 03/04/10; unset: decided from the file's own dates
    // (a first part above 12 means day first), month first when nothing tells.
    std::optional<bool> day_first;
};

// Quicken interchange format: bank, cash, card and asset/liability account records; splits are
// read as their transaction's total; investment records are listed as skipped.
ParseResult parse_qif(std::string_view bytes, QifOptions options = {}) noexcept;

}  // namespace brevant::engine::statements
