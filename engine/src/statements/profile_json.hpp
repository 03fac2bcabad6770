#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <expected>
#include <string>

#include "statements/delimited.hpp"

namespace brevant::engine::statements {

// The import profile as the wire carries it: `ColumnMap` {Date, Amount, Debit, Credit, Payee,
// Memo, Id} (column keys or null), `DateFormat`, `DecimalSeparator` ("." or ","), `SignMode`
// ("signed" or "debitcredit"), `Delimiter` (",", ";", a tab or "|"), `HasHeader`. Members left
// out keep their defaults; `AccountId` is the caller's. A profile refused says why, with a code.
boost::json::object profile_to_json(const DelimitedProfile& profile);
std::expected<DelimitedProfile, Refusal> profile_from_json(const boost::json::value& value);

}  // namespace brevant::engine::statements
