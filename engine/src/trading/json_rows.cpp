#include "trading/json_rows.hpp"

#include <charconv>

namespace brevant::engine::trading {

namespace {

void append_escaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

void append_number(std::string& out, std::uint64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

}  // namespace

void JsonRows::begin_row() {
    if (!first_row_) out_ += ',';
    first_row_ = false;
    first_field_ = true;
    out_ += '{';
}

void JsonRows::key(std::string_view k) {
    if (!first_field_) out_ += ',';
    first_field_ = false;
    out_ += '"';
    out_ += k;  // keys are the code's own names
    out_ += "\":";
}

void JsonRows::text(std::string_view k, std::string_view value) {
    key(k);
    append_escaped(out_, value);
}

void JsonRows::integer(std::string_view k, std::int64_t value) {
    key(k);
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
    const std::uint64_t magnitude =
        micros < 0 ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
    out_ += '"';
    if (micros < 0) out_ += '-';
    append_number(out_, magnitude / 1'000'000);
    char frac[6];
    std::uint64_t f = magnitude % 1'000'000;
    for (int i = 5; i >= 0; --i) {
        frac[i] = static_cast<char>('0' + f % 10);
        f /= 10;
    }
    int keep = 6;
    while (keep > 2 && frac[keep - 1] == '0') --keep;
    out_ += '.';
    out_.append(frac, static_cast<std::size_t>(keep));
    out_ += '"';
}

void JsonRows::amount(std::string_view k, std::optional<std::int64_t> micros) {
    if (micros) amount(k, *micros);
    else null(k);
}

std::string JsonRows::finish() && {
    out_ += ']';
    return std::move(out_);
}

}  // namespace brevant::engine::trading
