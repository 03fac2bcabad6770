#pragma once
// Members of a request body, each read or refused with a sentence.
#include <boost/json/object.hpp>
#include <optional>
#include <string>

#include "spending/ledger.hpp"

namespace brevant::engine::spending {

// A whole number, or a text of one; absent and null give nullopt.
Result<std::optional<std::int64_t>> int_member(const boost::json::object& body,
                                               std::string_view name);
// Text trimmed of blanks; absent, null and blank give nullopt.
Result<std::optional<std::string>> trimmed_member(const boost::json::object& body,
                                                  std::string_view name, std::size_t max_chars);
Result<std::optional<bool>> flag_member(const boost::json::object& body, std::string_view name);
// Money as text or a JSON number; absent, null and "" give nullopt.
Result<std::optional<Units>> money_member(const boost::json::object& body, std::string_view name);

std::string trim(std::string_view text);
std::size_t utf8_length(std::string_view text);

}  // namespace brevant::engine::spending
