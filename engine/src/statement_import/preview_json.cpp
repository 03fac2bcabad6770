/*
 * Appends rows as JSON text to one growing string. A row is begin_row, then its member calls, then
 * end_row; two flags remember whether a row or a member came before, which decides the commas.
 * Writers filled separately are joined with append while both are still open. The finish call
 * closes the array, adds the other members and gives the string away, so it comes last.
 */
#include "statement_import/preview_json.hpp"

#include <charconv>

namespace brevant::engine::statement_import {

namespace {

// Room for one row's names and marks besides its texts.
constexpr std::size_t kBytesPerRowGuess = 320;

// Bytes of 0x80 and above pass unescaped, so UTF-8 sequences stay whole; the text must already be
// valid UTF-8.
bool needs_escape(unsigned char c) {
    return c == '"' || c == '\\' || c < 0x20;
}

// Plain runs go in whole; only quotes, backslashes and control characters are escaped.
void append_quoted(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!needs_escape(c)) continue;
        out.append(s.data() + start, i - start);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(esc, 6);
            }
        }
        start = i + 1;
    }
    out.append(s.data() + start, s.size() - start);
    out += '"';
}

}  // namespace

PreviewRowsJson::PreviewRowsJson(std::size_t rows_expected) {
    out_.reserve(rows_expected * kBytesPerRowGuess + 2);
    out_ += kOpening;
}

void PreviewRowsJson::append(PreviewRowsJson&& later) {
    // A writer without rows holds just the opening; going on would leave a stray comma.
    if (later.first_row_) return;
    if (!first_row_) out_ += ',';
    first_row_ = false;
    // Skips the nine characters of the other writer's opening and takes its rows alone.
    out_.append(later.out_, kOpening.size());
}

void PreviewRowsJson::begin_row() {
    if (!first_row_) out_ += ',';
    first_row_ = false;
    first_field_ = true;
    out_ += '{';
}

void PreviewRowsJson::key(std::string_view k) {
    // Keys are the code's own names: nothing to escape.
    if (!first_field_) out_ += ',';
    first_field_ = false;
    out_ += '"';
    out_ += k;
    out_ += "\":";
}

void PreviewRowsJson::text(std::string_view k, std::string_view value) {
    key(k);
    append_quoted(out_, value);
}

void PreviewRowsJson::text_or_null(std::string_view k, std::string_view value) {
    if (value.empty()) {
        key(k);
        out_ += "null";
    } else {
        text(k, value);
    }
}

void PreviewRowsJson::integer(std::string_view k, std::int64_t value) {
    key(k);
    char buf[24];
    // An int64 takes at most 20 characters with its sign, so the buffer cannot run out and ec
    // needs no check.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, end);
}

void PreviewRowsJson::integer_or_null(std::string_view k, std::optional<std::int64_t> value) {
    if (value) {
        integer(k, *value);
    } else {
        key(k);
        out_ += "null";
    }
}

void PreviewRowsJson::boolean(std::string_view k, bool value) {
    key(k);
    out_ += value ? "true" : "false";
}

std::string PreviewRowsJson::finish(std::string_view others) && {
    out_ += ']';
    // The other members follow the opening brace of their object; an empty one adds nothing.
    const std::string_view rest = others.size() > 1 ? others.substr(1) : "}";
    // With {"A":1} the rest is "A":1} and needs a comma before it; with {} the rest is a lone
    // brace that closes the object.
    if (rest != "}") out_ += ',';
    out_ += rest;
    return std::move(out_);
}

}  // namespace brevant::engine::statement_import
