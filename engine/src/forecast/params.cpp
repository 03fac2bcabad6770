/*
 * Reads optional method parameters from a JSON object and reports bad ones as sentences in the
 * error value. int_param builds on number_param, so both share the same type and range checks.
 */
#include "forecast/params.hpp"

#include <fmt/format.h>

#include <cmath>

namespace brevant::engine::forecast {

// A missing or null entry returns the fallback without a range check, so callers may pass a
// fallback outside min and max.
std::expected<double, std::string> number_param(const boost::json::object& params,
                                                std::string_view name, double fallback, double min,
                                                double max) {
    const auto* v = params.if_contains(name);
    if (!v || v->is_null()) return fallback;
    double x;
    if (v->is_double())
        x = v->as_double();
    else if (v->is_int64())
        x = static_cast<double>(v->as_int64());
    else if (v->is_uint64())
        x = static_cast<double>(v->as_uint64());
    else
        return std::unexpected(fmt::format("The parameter {} must be a number.", name));
    // NaN compares false with both limits, hence the separate finiteness test.
    if (!std::isfinite(x) || x < min || x > max)
        return std::unexpected(
            fmt::format("The parameter {} must be between {} and {}.", name, min, max));
    return x;
}

std::expected<int, std::string> int_param(const boost::json::object& params, std::string_view name,
                                          int fallback, int min, int max) {
    auto x = number_param(params, name, fallback, min, max);
    if (!x) return std::unexpected(x.error());
    // The range check has already passed, so the cast below cannot overflow. A JSON value of 5.0
    // is accepted as 5, and 5.5 is refused.
    if (*x != std::floor(*x))
        return std::unexpected(fmt::format("The parameter {} must be a whole number.", name));
    return static_cast<int>(*x);
}

// Only the type is checked; an empty string is returned as it is, and judging the content is left
// to the caller.
std::expected<std::string, std::string> text_param(const boost::json::object& params,
                                                   std::string_view name,
                                                   std::string_view fallback) {
    const auto* v = params.if_contains(name);
    if (!v || v->is_null()) return std::string(fallback);
    if (!v->is_string())
        return std::unexpected(fmt::format("The parameter {} must be text.", name));
    return std::string(v->as_string());
}

}  // namespace brevant::engine::forecast
