/*
 * Turns JSON bodies into EventType and Event records and back. Each field passes through a small
 * reader that gives either the checked value or a finished 400 response, and the first failure
 * ends the reading, so a caller learns of one problem at a time. Records are filled only after all
 * their fields have passed. Nothing here touches the database, so whether an Id or Typ exists is
 * left to the caller.
 */
#include <boost/json.hpp>
#include <cctype>
#include <charconv>

#include "events/event_records.hpp"
#include "events/event_time.hpp"

namespace brevant::engine::events {

namespace json = boost::json;
using server::http::status;

namespace {

server::Response refuse(std::string detail, std::string_view code, json::object params = {}) {
    return server::problem(status::bad_request, detail, code, std::move(params));
}

server::Response wrong_type(std::string_view field) {
    return refuse("The field " + std::string(field) + " has the wrong type.", "events.field_type",
                  {{"field", field}});
}

// Counts code points by skipping continuation bytes, those of the form 10xxxxxx: "é" is the two
// bytes C3 A9 and counts as one. Malformed UTF-8 is not detected.
std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    for (const unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text must return here, since substr with npos as its start would throw.
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// Text of at most `max` characters; absent and null give "".
Answer<std::string> text(const json::object& body, std::string_view field, std::size_t max,
                         bool trim) {
    const auto* v = body.if_contains(field);
    if (!v || v->is_null()) return std::string();
    if (!v->is_string()) return std::unexpected(wrong_type(field));
    // Trimming comes before the length check, so surrounding blanks do not use up the limit.
    std::string out = trim ? trimmed(v->as_string()) : std::string(v->as_string());
    if (utf8_length(out) > max)
        return std::unexpected(refuse("The field " + std::string(field) + " can be at most " +
                                          std::to_string(max) + " characters.",
                                      "events.too_long",
                                      {{"field", field}, {"max", static_cast<std::int64_t>(max)}}));
    return out;
}

// A whole number, or a text of one; absent and null give `fallback`.
Answer<std::int64_t> number(const json::object& body, std::string_view field,
                            std::int64_t fallback) {
    const auto* v = body.if_contains(field);
    if (!v || v->is_null()) return fallback;
    if (v->is_int64()) return v->as_int64();
    // The bound keeps the cast from turning a huge value negative; anything larger falls through
    // to the wrong-type refusal, as does a fraction such as 1.5.
    if (v->is_uint64() && v->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v->as_uint64());
    if (v->is_string()) {
        const auto& s = v->as_string();
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // The whole string has to be used up, so "42" is read as 42 while "42 " and "4.2" are
        // refused.
        if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return n;
    }
    return std::unexpected(wrong_type(field));
}

Answer<bool> flag(const json::object& body, std::string_view field) {
    const auto* v = body.if_contains(field);
    if (!v || v->is_null()) return false;
    if (v->is_bool()) return v->as_bool();
    // The integers 0 and 1 are taken as well as true and false; 2 or the text "true" is a wrong
    // type.
    if (v->is_int64() && (v->as_int64() == 0 || v->as_int64() == 1)) return v->as_int64() == 1;
    return std::unexpected(wrong_type(field));
}

bool is_color(std::string_view c) {
    // The size is tested first so that c[0] exists even for empty text. "#1a2B3c" passes, the
    // short form "#fff" does not.
    if (c.size() != 7 || c[0] != '#') return false;
    for (std::size_t i = 1; i < c.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(c[i]))) return false;
    return true;
}

Answer<std::string> name_of(const json::object& body) {
    auto name = text(body, "Name", kMaxNameChars, true);
    // The name is already trimmed, so one made of blanks alone is refused here too.
    if (name && name->empty()) return std::unexpected(refuse("Enter a name.", "events.name"));
    return name;
}

}  // namespace

Answer<EventType> event_type_from(const json::object& body) {
    EventType t;
    auto id = number(body, "Id", 0);
    if (!id) return std::unexpected(id.error());
    auto name = name_of(body);
    if (!name) return std::unexpected(name.error());
    auto color = text(body, "Color", 7, true);
    if (!color) return std::unexpected(color.error());
    // An empty colour is allowed and means none was given. Text over 7 characters has already been
    // refused as too long, so this catches wrong shapes within the limit, such as "#12345".
    if (!color->empty() && !is_color(*color))
        return std::unexpected(refuse("The colour must be of the form #rrggbb.", "events.color"));
    auto description = text(body, "Description", kMaxDescriptionChars, true);
    if (!description) return std::unexpected(description.error());
    auto retired = flag(body, "Retired");
    if (!retired) return std::unexpected(retired.error());
    // The values are moved out of their holders, so name, color and description must not be read
    // after this point.
    t.id = *id;
    t.name = std::move(*name);
    t.color = std::move(*color);
    t.description = std::move(*description);
    t.retired = *retired;
    return t;
}

Answer<Event> event_from(const json::object& body) {
    Event e;
    auto id = number(body, "Id", 0);
    if (!id) return std::unexpected(id.error());
    auto name = name_of(body);
    if (!name) return std::unexpected(name.error());
    const auto* when = body.if_contains("Happentime");
    std::optional<std::string> happen;
    // A missing, null, non-text or unreadable time leaves happen empty, so all four get the same
    // refusal. What is kept is the normalized UTC form, not the text that was sent.
    if (when && when->is_string()) happen = normalize_utc(trimmed(when->as_string()));
    if (!happen)
        return std::unexpected(
            refuse("Give the time of the event as an ISO-8601 UTC date and time.", "events.time"));
    auto typ = number(body, "Typ", kDefaultType);
    if (!typ) return std::unexpected(typ.error());
    auto importance = number(body, "Importance", 1);
    if (!importance) return std::unexpected(importance.error());
    // An absent importance has become 1 by now, but a 0 that was sent is refused.
    if (*importance < 1 || *importance > 3)
        return std::unexpected(
            refuse("The importance must be 1 (Low), 2 (Medium) or 3 (High).", "events.importance"));
    auto raised = flag(body, "Raised");
    if (!raised) return std::unexpected(raised.error());
    // Params is kept exactly as sent, blanks included, and its content is not parsed here.
    auto params = text(body, "Params", kMaxParamsChars, false);
    if (!params) return std::unexpected(params.error());
    e.id = *id;
    e.name = std::move(*name);
    e.happentime = std::move(*happen);
    e.typ = *typ;
    e.importance = *importance;
    e.raised = *raised;
    e.params = std::move(*params);
    return e;
}

// The member names must match those event_type_from reads, so that a record sent out can come back
// as a body.
json::object to_json(const EventType& t) {
    return {{"Id", t.id},
            {"Name", t.name},
            {"Color", t.color},
            {"Description", t.description},
            {"Retired", t.retired}};
}

json::object to_json(const Event& e) {
    return {{"Id", e.id},
            {"Name", e.name},
            {"Happentime", e.happentime},
            {"Typ", e.typ},
            {"Importance", e.importance},
            {"Raised", e.raised},
            {"Params", e.params}};
}

}  // namespace brevant::engine::events
