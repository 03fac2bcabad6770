/*
 * Builds a JSON array of row objects by appending text to a single string. A row opens with
 * begin_row, takes fields that each write a key and then a value, and must be closed with end_row
 * before the next row or a finish call; nothing here checks that order. Two flags place the
 * commas, one between rows and one between the fields of the current row. Writers filled
 * separately merge through append or join, and either finish call adds the closing bracket and
 * moves the string out, which leaves the writer spent.
 */
#include "contract/json_rows.hpp"

#include <charconv>

namespace brevant::engine::contract {

namespace {

bool needs_escape(unsigned char c) {
    return c == '"' || c == '\\' || c < 0x20;
}

// Plain runs go in whole; only quotes, backslashes and control characters are escaped, the
// last as \u00XX.
void append_quoted(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!needs_escape(c)) continue;
        out.append(s.data() + start, i - start);
        if (c < 0x20) {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(esc, 6);
        } else {
            const char esc[2] = {'\\', static_cast<char>(c)};
            out.append(esc, 2);
        }
        start = i + 1;
    }
    out.append(s.data() + start, s.size() - start);
    out += '"';
}

}  // namespace

JsonRows::JsonRows(std::size_t bytes_expected) : JsonRows("[", bytes_expected) {}

JsonRows::JsonRows(std::string opening, std::size_t bytes_expected) : out_(std::move(opening)) {
    // Measured on out_ because the parameter has been moved from. append uses this length to skip
    // the other writer's opening text.
    opening_ = out_.size();
    out_.reserve(bytes_expected + opening_ + 2);
}

JsonRows JsonRows::member_of_object(std::string_view name, std::size_t bytes_expected) {
    // The name is the code's own: nothing to escape.
    std::string opening = "{\"";
    opening += name;
    opening += "\":[";
    return JsonRows(std::move(opening), bytes_expected);
}

void JsonRows::append(JsonRows&& later) {
    // A writer without rows must add nothing, or its comma would stand before no row.
    if (later.first_row_) return;
    if (!first_row_) out_ += ',';
    first_row_ = false;
    out_.append(later.out_, later.opening_);
}

JsonRows JsonRows::join(std::vector<JsonRows>&& pieces) {
    if (pieces.empty()) return JsonRows(0);
    std::size_t bytes = 0;
    for (const auto& p : pieces) bytes += p.out_.size() + 1;
    // The first piece keeps its own opening, so the result finishes the way that piece was
    // started.
    JsonRows out = std::move(pieces.front());
    out.out_.reserve(bytes + 64);
    for (std::size_t k = 1; k < pieces.size(); ++k) out.append(std::move(pieces[k]));
    return out;
}

void JsonRows::begin_row() {
    if (!first_row_) out_ += ',';
    first_row_ = false;
    first_field_ = true;
    out_ += '{';
}

void JsonRows::key(std::string_view k) {
    // Keys are the code's own names: nothing to escape.
    if (!first_field_) out_ += ',';
    first_field_ = false;
    out_ += '"';
    out_ += k;
    out_ += "\":";
}

void JsonRows::text(std::string_view k, std::string_view value) {
    key(k);
    append_quoted(out_, value);
}

void JsonRows::text_or_null(std::string_view k, std::string_view value) {
    if (value.empty())
        null(k);
    else
        text(k, value);
}

void JsonRows::integer(std::string_view k, std::int64_t value) {
    key(k);
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, end);
}

void JsonRows::integer_or_null(std::string_view k, std::optional<std::int64_t> value) {
    if (value)
        integer(k, *value);
    else
        null(k);
}

void JsonRows::boolean(std::string_view k, bool value) {
    key(k);
    out_ += value ? "true" : "false";
}

void JsonRows::null(std::string_view k) {
    key(k);
    out_ += "null";
}

void JsonRows::amount(std::string_view k, std::int64_t micros) {
    key(k);
    // Negating as unsigned also works for the smallest int64, whose magnitude does not fit in a
    // signed one.
    const std::uint64_t magnitude =
        micros < 0 ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
    char buf[40];
    std::size_t n = 0;
    buf[n++] = '"';
    if (micros < 0) buf[n++] = '-';
    auto [end, ec] = std::to_chars(buf + n, buf + 30, magnitude / 1'000'000);
    n = static_cast<std::size_t>(end - buf);
    buf[n++] = '.';
    std::uint64_t f = magnitude % 1'000'000;
    // Fills the six decimals from the right so leading zeros stay. Trailing zeros are then cut
    // down to two decimals: 1'500'000 gives "1.50", 1'050'000 gives "1.05" and 1'234'567 gives
    // "1.234567".
    for (int i = 5; i >= 0; --i) {
        buf[n + static_cast<std::size_t>(i)] = static_cast<char>('0' + f % 10);
        f /= 10;
    }
    std::size_t keep = 6;
    while (keep > 2 && buf[n + keep - 1] == '0') --keep;
    n += keep;
    buf[n++] = '"';
    out_.append(buf, n);
}

void JsonRows::amount(std::string_view k, std::optional<std::int64_t> micros) {
    if (micros)
        amount(k, *micros);
    else
        null(k);
}

std::string JsonRows::finish() && {
    out_ += ']';
    return std::move(out_);
}

std::string JsonRows::finish_object(std::string_view others) && {
    // With others as {"total":3} the text after the rows is ,"total":3} and with {} it is just the
    // closing brace.
    out_ += ']';
    // The other members follow the opening brace of their object; an empty one adds nothing.
    const std::string_view rest = others.size() > 1 ? others.substr(1) : "}";
    if (rest != "}") out_ += ',';
    out_ += rest;
    return std::move(out_);
}

}  // namespace brevant::engine::contract
