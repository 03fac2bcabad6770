/*
 * Reads typed members from a JSON request body for the code that saves budgets and categories. The
 * readers share one result shape: an error for a value of the wrong type, an empty optional for a
 * missing or null member, and otherwise the value. Callers must therefore test twice, first for
 * failure and then for presence, and decide themselves whether a member is required.
 */
#include "spending/json_input.hpp"

#include <charconv>

namespace brevant::engine::spending {

namespace {

Failure wrong_type(std::string_view name, std::string_view what) {
    return bad_request("The field " + std::string(name) + " must be " + std::string(what) + ".",
                       "spending.field_type", {{"field", name}});
}

}  // namespace

// Text made up of blanks alone gives an empty string; without that check the position arithmetic
// below would work on npos.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Counts the bytes that do not continue a character: "é" is the two bytes C3 A9, and only C3
// counts. The text is not checked for valid UTF-8.
std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    for (const unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

Result<std::optional<std::int64_t>> int_member(const boost::json::object& body,
                                               std::string_view name) {
    const auto* v = body.if_contains(name);
    if (!v || v->is_null()) return std::optional<std::int64_t>{};
    if (v->is_int64()) return std::optional<std::int64_t>{v->as_int64()};
    if (v->is_double() &&
        v->as_double() == static_cast<double>(static_cast<std::int64_t>(v->as_double())))
        return std::optional<std::int64_t>{static_cast<std::int64_t>(v->as_double())};
    if (v->is_string()) {
        const auto& s = v->as_string();
        if (s.empty()) return std::optional<std::int64_t>{};
        std::int64_t out = 0;
        // The number must fill the whole string, so "12a" is refused, and so is " 12", because
        // from_chars skips no blanks.
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (ec == std::errc() && end == s.data() + s.size())
            return std::optional<std::int64_t>{out};
    }
    return std::unexpected(wrong_type(name, "a whole number"));
}

// The length is measured after trimming and in characters, so surrounding blanks do not count.
// Blank text is reported as missing, which lets callers treat it like an absent field.
Result<std::optional<std::string>> trimmed_member(const boost::json::object& body,
                                                  std::string_view name, std::size_t max_chars) {
    const auto* v = body.if_contains(name);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(wrong_type(name, "text"));
    std::string t = trim(v->as_string());
    if (utf8_length(t) > max_chars)
        return std::unexpected(bad_request(
            "The " + std::string(name) + " can be at most " + std::to_string(max_chars) +
                " characters.",
            "spending.too_long", {{"field", name}, {"max", static_cast<std::int64_t>(max_chars)}}));
    if (t.empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(t)};
}

// Integers are accepted too, with any value but 0 as true; strings such as "true" are refused.
Result<std::optional<bool>> flag_member(const boost::json::object& body, std::string_view name) {
    const auto* v = body.if_contains(name);
    if (!v || v->is_null()) return std::optional<bool>{};
    if (v->is_bool()) return std::optional<bool>{v->as_bool()};
    if (v->is_int64()) return std::optional<bool>{v->as_int64() != 0};
    return std::unexpected(wrong_type(name, "true or false"));
}

// An empty string counts as missing, which is how a cleared Limit makes save_budget delete the
// row. The sign is left to the caller; save_budget refuses zero and below itself.
Result<std::optional<Units>> money_member(const boost::json::object& body, std::string_view name) {
    const auto* v = body.if_contains(name);
    if (!v || v->is_null() || (v->is_string() && v->as_string().empty()))
        return std::optional<Units>{};
    auto units = money_from_json(*v);
    if (!units) return std::unexpected(wrong_type(name, "an amount"));
    return std::optional<Units>{*units};
}

}  // namespace brevant::engine::spending
