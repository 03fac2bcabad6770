#pragma once
// The deal and position lists are written by the engine's shared row writer.
#include "contract/json_rows.hpp"

namespace brevant::engine::trading {

using JsonRows = contract::JsonRows;

}  // namespace brevant::engine::trading
