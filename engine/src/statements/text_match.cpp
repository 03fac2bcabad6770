/*
 * Compares texts without regard to case beyond ASCII. Text is trimmed as bytes, decoded to code
 * points and folded one by one, so accented, Greek and Cyrillic letters match as well; no locale
 * is involved.
 */
#include "statements/text_match.hpp"

#include "statements/statement.hpp"

namespace brevant::engine::statements {

char32_t fold_case(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // U+00D7 is the multiplication sign, which sits among the capitals but has no small form.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs capitals and small letters on even and odd places, with a
        // shifted run between U+0139 and U+0148 and again from U+0179.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c % 2 == 1) ? c + 1 : c;
        // Without this the parity rule below would turn U+0130 into U+0131 and U+0138 into U+0139,
        // which are different letters.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    // This block lies 80 places before its small letters, not 32: U+0401 becomes U+0451.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

std::u32string utf8_code_points(std::string_view s, std::size_t limit) {
    std::u32string out;
    out.reserve(std::min(s.size(), limit));
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size() && out.size() < limit) {
        unsigned char c = p[i];
        std::size_t len = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
        // Steps one byte, not the whole sequence, so that a good character after a broken one
        // survives: E2 82 41 gives two U+FFFD and then "A".
        if (len == 0 || i + len > s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (!ok) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += cp;
        i += len;
    }
    return out;
}

std::u32string folded(std::string_view text, std::size_t limit) {
    // Trimmed before the limit applies, so leading blanks do not use it up.
    std::u32string out = utf8_code_points(trim(text), limit);
    for (auto& c : out) c = fold_case(c);
    return out;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return folded(a) == folded(b);
}

}  // namespace brevant::engine::statements
