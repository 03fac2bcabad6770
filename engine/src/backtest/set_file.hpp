#pragma once
// The MetaTrader parameter file (".set") of a stored run, and where it may be saved.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "backtest/refusal.hpp"

namespace brevant::engine::backtest {

// A parameter value as the file writes it: integers as they are, other numbers with up to 8
// decimals and no trailing zeros, objects as JSON text.
std::string parameter_text(const boost::json::value& v);

// The run's own ".set" text when it kept one, else one key=value line per parameter.
std::string set_text(const boost::json::object& run);
std::size_t parameter_count(const boost::json::object& run);

// The file name a run is saved under: its base ".set" name, else "{symbol}_{timeframe}_run{id}".
std::string default_set_name(const boost::json::object& run);

// A name the client asked for, accepted only as a plain file name ending in ".set" (added when
// missing); separators, "..", control characters and overlong names are refused.
std::expected<std::string, Refusal> checked_set_name(std::string_view name);

// UTF-16LE with a byte-order mark, as the terminal writes its own ".set" files.
std::string utf16le_with_bom(std::string_view utf8);

}  // namespace brevant::engine::backtest
