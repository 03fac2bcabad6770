/*
 * Appends rows of JSON fields straight to one string, without building a document in memory.
 * begin_row comes before the fields of its row; each field method writes its name through key and
 * then the value, while two flags decide where commas go. finish closes the array and gives the
 * string away, so the writer is done after it.
 */
#include "trading/json_rows.hpp"

#include <algorithm>
#include <charconv>

namespace brevant::engine::trading {

namespace {

bool needs_escape(char c) {
    // The cast matters where char is signed: UTF-8 bytes would be negative there and count as
    // control characters.
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// Plain runs go in whole; only quotes, backslashes and control characters are escaped.
void append_escaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!needs_escape(c)) continue;
        out.append(s.data() + start, i - start);
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20) {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]};
            out.append(esc, 6);
        } else {
            const char esc[2] = {'\\', c};
            out.append(esc, 2);
        }
        start = i + 1;
    }
    out.append(s.data() + start, s.size() - start);
    out += '"';
}

}  // namespace

void JsonRows::begin_row() {
    if (!first_row_) out_ += ',';
    first_row_ = false;
    first_field_ = true;
    out_ += '{';
}

void JsonRows::key(std::string_view k) {
    // Keys are the code's own names: nothing to escape.
    char buf[64];
    std::size_t n = 0;
    if (!first_field_) buf[n++] = ',';
    first_field_ = false;
    buf[n++] = '"';
    // The 4 leaves room for the comma, two quotes and the colon, so a name can have up to 60 bytes
    // and is cut beyond that.
    const std::size_t len = std::min(k.size(), sizeof buf - 4);
    std::copy_n(k.data(), len, buf + n);
    n += len;
    buf[n++] = '"';
    buf[n++] = ':';
    out_.append(buf, n);
}

void JsonRows::text(std::string_view k, std::string_view value) {
    key(k);
    append_escaped(out_, value);
}

void JsonRows::integer(std::string_view k, std::int64_t value) {
    key(k);
    // The longest 64-bit value has 20 characters with its sign, so the conversion fits and ec
    // needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, end);
}

void JsonRows::null(std::string_view k) {
    key(k);
    out_ += "null";
}

void JsonRows::amount(std::string_view k, std::int64_t micros) {
    key(k);
    // Negated as unsigned, because the smallest int64 has no positive counterpart.
    const std::uint64_t magnitude =
        micros < 0 ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
    char buf[40];
    std::size_t n = 0;
    buf[n++] = '"';
    if (micros < 0) buf[n++] = '-';
    auto [end, ec] = std::to_chars(buf + n, buf + 30, magnitude / 1'000'000);
    n = static_cast<std::size_t>(end - buf);
    buf[n++] = '.';
    // Digits are filled in from the right so that leading zeros stay: 5 micros give "0.000005".
    std::uint64_t f = magnitude % 1'000'000;
    for (int i = 5; i >= 0; --i) {
        buf[n + static_cast<std::size_t>(i)] = static_cast<char>('0' + f % 10);
        f /= 10;
    }
    // Trailing zeros go, but two decimals remain: 12340000 gives "12.34" and 5000000 gives "5.00".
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

}  // namespace brevant::engine::trading
