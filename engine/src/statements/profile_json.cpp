/*
 * Converts a DelimitedProfile to JSON and back. Both directions go through one table that ties
 * each column's JSON name to its field. Reading starts from a default profile, overwrites what the
 * JSON supplies and stops at the first member that does not fit, so a caller gets either a
 * complete profile or one Refusal.
 */
#include "statements/profile_json.hpp"

#include <boost/json.hpp>

namespace brevant::engine::statements {
namespace {

namespace json = boost::json;

// Pairs a JSON key with a pointer to the ColumnMap field it fills, so one loop can handle the
// columns in either direction.
struct ColumnMember {
    const char* name;
    std::optional<std::string> ColumnMap::*member;
};

// A column added here is both written and read; one left out is lost in both directions.
constexpr ColumnMember kColumns[] = {
    {"Date", &ColumnMap::date},     {"Amount", &ColumnMap::amount}, {"Debit", &ColumnMap::debit},
    {"Credit", &ColumnMap::credit}, {"Payee", &ColumnMap::payee},   {"Memo", &ColumnMap::memo},
    {"Id", &ColumnMap::id},
};

// The what argument becomes the last part of the code: "column" gives "import.profile.column".
Refusal refused(std::string text, std::string_view what, json::object params = {}) {
    return {std::move(text), "import.profile." + std::string(what), std::move(params)};
}

// A missing or null member gives the fallback, and any other non-text value is refused. Empty text
// is returned as it is, so callers must check for it.
std::expected<std::string, Refusal> text_member(const json::object& o, const char* name,
                                                std::string fallback) {
    auto* v = o.if_contains(name);
    if (!v || v->is_null()) return fallback;
    if (!v->is_string())
        return std::unexpected(
            refused(std::string(name) + " must be text.", "text", {{"name", name}}));
    return std::string(v->as_string());
}

}  // namespace

// Unset columns are written as null, so the keys are the same for every profile. A tab delimiter
// is written as the tab character itself, which profile_from_json accepts.
json::object profile_to_json(const DelimitedProfile& p) {
    json::object columns;
    for (const auto& c : kColumns) {
        const auto& v = p.columns.*c.member;
        columns[c.name] = v ? json::value(*v) : json::value(nullptr);
    }
    json::object o;
    o["ColumnMap"] = std::move(columns);
    o["DateFormat"] = p.date_format;
    o["DecimalSeparator"] = std::string(1, p.decimal_separator);
    o["SignMode"] = p.sign_mode == SignMode::DebitCredit ? "debitcredit" : "signed";
    o["Delimiter"] = std::string(1, p.delimiter);
    o["HasHeader"] = p.has_header;
    return o;
}

// A null value returns the defaults of DelimitedProfile, whereas missing members of an object take
// the fallbacks below. The two must agree for null and an empty object to mean the same.
std::expected<DelimitedProfile, Refusal> profile_from_json(const json::value& value) {
    DelimitedProfile p;
    if (value.is_null()) return p;
    if (!value.is_object())
        return std::unexpected(refused("The import profile must be an object.", "object"));
    const auto& o = value.as_object();
    if (auto* map = o.if_contains("ColumnMap"); map && !map->is_null()) {
        if (!map->is_object())
            return std::unexpected(refused("ColumnMap must be an object.", "column_map"));
        for (const auto& c : kColumns) {
            auto* v = map->as_object().if_contains(c.name);
            if (!v || v->is_null()) continue;
            if (v->is_string()) {
                // Empty text leaves the column unset, as null does.
                if (!v->as_string().empty()) p.columns.*c.member = std::string(v->as_string());
            } else if (v->is_int64() && v->as_int64() >= 0) {
                // Column numbers are kept as text in the same field as names, so 3 and "3" give
                // the same profile. Negative and fractional numbers are refused.
                p.columns.*c.member = std::to_string(v->as_int64());
            } else {
                const std::string name = std::string("ColumnMap.") + c.name;
                return std::unexpected(refused(name + " must be a column name or number.", "column",
                                               {{"name", name}}));
            }
        }
    }
    auto date_format = text_member(o, "DateFormat", p.date_format);
    if (!date_format) return std::unexpected(date_format.error());
    // Only the length is checked here, 1 to 32 bytes, not whether the pattern makes sense.
    if (date_format->empty() || date_format->size() > 32)
        return std::unexpected(refused("DateFormat must be a date pattern.", "date_format"));
    p.date_format = *date_format;

    auto decimal = text_member(o, "DecimalSeparator", ".");
    if (!decimal) return std::unexpected(decimal.error());
    if (*decimal != "." && *decimal != ",")
        return std::unexpected(
            refused("DecimalSeparator must be \".\" or \",\".", "decimal_separator"));
    p.decimal_separator = (*decimal)[0];

    auto sign = text_member(o, "SignMode", "signed");
    if (!sign) return std::unexpected(sign.error());
    if (*sign == "signed") {
        p.sign_mode = SignMode::Signed;
    } else if (*sign == "debitcredit") {
        p.sign_mode = SignMode::DebitCredit;
    } else {
        return std::unexpected(
            refused("SignMode must be \"signed\" or \"debitcredit\".", "sign_mode"));
    }

    auto delimiter = text_member(o, "Delimiter", ",");
    if (!delimiter) return std::unexpected(delimiter.error());
    std::string_view d = *delimiter;
    // Accepts the word tab and the two characters backslash and t as other spellings of a real
    // tab. After the check below, d is exactly one character long, so d[0] holds all of it.
    if (d == "tab" || d == "\\t") d = "\t";
    if (d != "," && d != ";" && d != "\t" && d != "|") {
        return std::unexpected(refused(
            "Delimiter must be a comma, a semicolon, a tab or a vertical bar.", "delimiter"));
    }
    p.delimiter = d[0];

    if (auto* h = o.if_contains("HasHeader"); h && !h->is_null()) {
        if (!h->is_bool())
            return std::unexpected(refused("HasHeader must be true or false.", "has_header"));
        p.has_header = h->as_bool();
    }
    return p;
}

}  // namespace brevant::engine::statements
