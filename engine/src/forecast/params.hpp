#pragma once
// Typed reading of a method's parameters from a request: a wrong type or a value out of range is
// a sentence for the user, never a silent default.
#include <boost/json/object.hpp>
#include <expected>
#include <string>
#include <string_view>

namespace brevant::engine::forecast {

std::expected<double, std::string> number_param(const boost::json::object& params,
                                                std::string_view name, double fallback, double min,
                                                double max);
std::expected<int, std::string> int_param(const boost::json::object& params, std::string_view name,
                                          int fallback, int min, int max);
std::expected<std::string, std::string> text_param(const boost::json::object& params,
                                                   std::string_view name,
                                                   std::string_view fallback);

}  // namespace brevant::engine::forecast
