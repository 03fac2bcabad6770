#pragma once
// The categorisation rules of the open vault, kept in their order. Every write is one
// transaction; a refused rule writes nothing.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <vector>

#include "spending/ledger.hpp"
#include "statements/rules.hpp"

namespace brevant::engine::statement_import {

using spending::Database;
using spending::Result;

inline constexpr std::size_t kMaxRules = 2000;
inline constexpr std::size_t kMaxRuleValueChars = 256;

// All rules ordered by `Sort`, then `Id`.
Result<boost::json::array> list_rules(Database& db);
Result<std::vector<statements::Rule>> load_rules(Database& db);
// `Id` 0 (or absent) adds the rule at the end of the order; else updates that rule.
Result<std::int64_t> save_rule(Database& db, const boost::json::object& body);
Result<void> delete_rule(Database& db, std::int64_t id);
// `ids` must name every rule exactly once.
Result<void> reorder_rules(Database& db, const std::vector<std::int64_t>& ids);
// The category the first matching active rule sets for a payee being booked, if any.
Result<std::optional<std::int64_t>> rule_category_for(Database& db, std::string_view payee);
// A rule matching the transaction's payee that sets its category, added at the end.
Result<std::int64_t> rule_from_transaction(Database& db, std::int64_t txn_id);

}  // namespace brevant::engine::statement_import
