#pragma once
// CSV as RFC 4180 writes it: CRLF line ends, a field quoted when it holds a comma, a quote, CR or
// LF, quotes inside doubled.
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::spending {

std::string csv_field(std::string_view value);
void append_csv_row(std::string& out, const std::vector<std::string>& fields);

}  // namespace brevant::engine::spending
