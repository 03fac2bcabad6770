/*
 * Converts between the hub's JSON text and Envelope. Parsing checks the shape before it copies a
 * field and reports the first problem as text instead of throwing; serialising writes all four
 * fields every time.
 */
#include "hub/envelope.hpp"

#include <boost/json.hpp>

namespace brevant::engine::hub {

namespace json = boost::json;

namespace {

// nullopt: absent or null; an error when present with another type.
std::expected<std::optional<std::string>, std::string> optional_string(const json::object& o,
                                                                       std::string_view name) {
    const auto* v = o.if_contains(name);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(std::string(name) + " is not a string");
    return std::optional<std::string>{std::string(v->as_string())};
}

}  // namespace

std::expected<Envelope, std::string> parse_envelope(std::string_view text) {
    boost::system::error_code ec;
    const auto value = json::parse(text, ec);
    if (ec) return std::unexpected("not JSON");
    if (!value.is_object()) return std::unexpected("not a JSON object");
    const auto& o = value.as_object();
    const auto* type = o.if_contains("Type");
    // Only an integer literal passes, so 2.0 is refused. The range check comes before the cast, so
    // the value fits an int.
    if (!type || !type->is_int64() || type->as_int64() < 0 || type->as_int64() > 1'000'000)
        return std::unexpected("Type is missing or not a small integer");
    Envelope e;
    e.type = static_cast<int>(type->as_int64());
    auto from = optional_string(o, "From");
    auto message = optional_string(o, "Message");
    auto key = optional_string(o, "Key");
    if (!from) return std::unexpected(from.error());
    if (!message) return std::unexpected(message.error());
    if (!key) return std::unexpected(key.error());
    // A missing or null From or Message becomes an empty string, while Key stays empty-optional so
    // handlers can tell the two apart.
    e.from = from->value_or("");
    e.message = message->value_or("");
    e.key = *key;
    return e;
}

std::string serialize_envelope(const Envelope& e) {
    json::object o;
    o["Type"] = e.type;
    o["From"] = e.from;
    o["Message"] = e.message;
    // An absent key is written as an empty string, so it reads back as present but empty.
    o["Key"] = e.key.value_or("");
    return json::serialize(o);
}

}  // namespace brevant::engine::hub
