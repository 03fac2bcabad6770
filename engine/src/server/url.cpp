/*
 * Turns the raw request target into a decoded path and query, and holds the small text helpers for
 * it. parse_target cuts the text first and decodes the pieces with percent_decode afterwards; one
 * bad escape rejects the whole target.
 */
#include "server/url.hpp"

namespace brevant::engine::server {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Changes A to Z only, independent of the locale, so the bytes of UTF-8 text stay as they are.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must be there: "%4" at the end is refused, while "%2F" becomes 2 * 16 +
            // 15 = 47, a slash.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plus_is_space) {
            c = ' ';
        }
        // Catches a NUL that stood in the text as well as one from "%00".
        if (c == '\0') return std::nullopt;
        out += c;
    }
    return out;
}

std::optional<Target> parse_target(std::string_view target) {
    if (target.empty() || target.front() != '/') return std::nullopt;
    const auto q = target.find('?');
    Target out;
    // In the path '+' is an ordinary character; it means a space only in the query.
    auto path = percent_decode(target.substr(0, q), false);
    if (!path) return std::nullopt;
    out.path = std::move(*path);
    if (q == std::string_view::npos) return out;
    std::string_view rest = target.substr(q + 1);
    // Cutting at '&' and '=' before decoding keeps escaped ones as data: "a=1%262" gives a the
    // value "1&2".
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (pair.empty()) continue;
        // A name without '=' gets an empty value.
        const auto eq = pair.find('=');
        auto key = percent_decode(pair.substr(0, eq), true);
        auto value = percent_decode(
            eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
        if (!key || !value) return std::nullopt;
        // emplace does not overwrite, so "x=1&x=2" keeps 1.
        out.query.emplace(std::move(*key), std::move(*value));
    }
    return out;
}

}  // namespace brevant::engine::server
