/*
 * Turns the raw bytes of a file into UTF-8 so that later code deals with one encoding. decode_text
 * picks the source encoding, with is_valid_utf8 as its test for UTF-8, and hands the bytes to the
 * matching converter; both converters build their output through append_utf8. encoding_from_label
 * turns a charset name found in a file into the declared encoding decode_text accepts. Bytes that
 * cannot be converted become U+FFFD rather than an error, so decoding has no failure result.
 */
#include "statements/text_encoding.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace brevant::engine::statements {
namespace {

// Splits the code point into groups of six bits from the low end, with the rest in the lead byte.
// U+20AC takes three bytes: E2, 82, AC. Surrogates must not be passed in, as they would be written
// as invalid UTF-8; utf16_to_utf8 replaces or joins them first.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The 0x80–0x9F block of Windows-1252; the five unassigned places map to U+FFFD.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    while (i < bytes.size()) {
        // Runs of ASCII, the bulk of any statement, are passed eight bytes at a time.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            // Copied rather than read through a cast pointer, since p + i need not be aligned for
            // a 64-bit value.
            std::memcpy(&word, p + i, sizeof word);
            // The mask picks the top bit of each byte, which ASCII leaves clear. On a hit, i stays
            // at the start of the block and the code below goes on byte by byte.
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The block loop can end exactly at the end of the input, where p[i] would read past it.
        if (i >= bytes.size()) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        // The lead byte's high bits give the sequence length, its low bits the top of the code
        // point. A continuation byte in lead position matches none of the three and is refused.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is invalid; the check also keeps the loop
        // below within bounds.
        if (i + len > bytes.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, values past U+10FFFF and surrogates. C0 AF, for instance,
        // decodes to 0x2F, which belongs in one byte.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string windows1252_to_utf8(std::string_view bytes) {
    std::string out;
    // Room for some growth: ASCII stays one byte, while the others become two or three.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (c < 0xA0) {
            append_utf8(out, kCp1252High[c - 0x80]);
        } else {
            // From 0xA0 up the byte value is the code point itself: E9 is U+00E9.
            append_utf8(out, c);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char16_t {
        // Through unsigned char, or bytes from 0x80 up could be sign-extended and spoil the
        // combined unit.
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate needs a whole second unit after it. Without a matching low one,
            // just this unit is replaced, and the next is read on its own.
            if (i + 3 < bytes.size()) {
                char16_t v = unit(i + 2);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600. The low unit is skipped here, the high one by the loop's own step.
                    append_utf8(
                        out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            append_utf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    if (i < bytes.size()) append_utf8(out, 0xFFFD);
    return out;
}

DecodedText decode_text(std::string_view bytes, std::optional<TextEncoding> declared) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        // A BOM promises UTF-8; bytes that break the promise are read as Windows-1252.
        if (is_valid_utf8(bytes)) return {std::string(bytes), TextEncoding::Utf8, true};
        // The result names the encoding really used, so had_bom can be true together with
        // Windows1252.
        return {windows1252_to_utf8(bytes), TextEncoding::Windows1252, true};
    }
    if (bytes.starts_with("\xFF\xFE"))
        return {utf16_to_utf8(bytes.substr(2), true), TextEncoding::Utf16Le, true};
    if (bytes.starts_with("\xFE\xFF"))
        return {utf16_to_utf8(bytes.substr(2), false), TextEncoding::Utf16Be, true};
    // Checked once: undeclared text is UTF-8 exactly when it is valid as such.
    const bool valid = is_valid_utf8(bytes);
    TextEncoding enc = declared ? *declared
                       : valid  ? TextEncoding::Utf8
                                : TextEncoding::Windows1252;
    // A declared UTF-16 or Windows-1252 is followed even when the bytes are also valid UTF-8; a
    // declared UTF-8 still has to pass the check.
    switch (enc) {
        case TextEncoding::Utf16Le:
            return {utf16_to_utf8(bytes, true), enc, false};
        case TextEncoding::Utf16Be:
            return {utf16_to_utf8(bytes, false), enc, false};
        case TextEncoding::Windows1252:
            return {windows1252_to_utf8(bytes), enc, false};
        case TextEncoding::Utf8:
            break;
    }
    if (valid) return {std::string(bytes), TextEncoding::Utf8, false};
    // Declared UTF-8 but not: the common case is a Windows export mislabelled.
    return {windows1252_to_utf8(bytes), TextEncoding::Windows1252, false};
}

std::optional<TextEncoding> encoding_from_label(std::string_view label) {
    std::string l;
    for (char c : label) {
        // Blanks and quotes are dropped wherever they stand, so a label copied with its quotes
        // still matches.
        if (c != ' ' && c != '\t' && c != '\r' && c != '"' && c != '\'') l += lower_ascii(c);
    }
    if (l == "utf-8" || l == "utf8") return TextEncoding::Utf8;
    if (l == "1252" || l == "windows-1252" || l == "cp1252" || l == "iso-8859-1" ||
        l == "iso8859-1" || l == "latin1" || l == "latin-1" || l == "iso-8859-15" ||
        l == "8859-1") {
        return TextEncoding::Windows1252;
    }
    // Plain "utf-16" names no byte order and is taken as little endian; a byte-order mark is
    // tested earlier in decode_text and overrides it.
    if (l == "utf-16le" || l == "utf-16") return TextEncoding::Utf16Le;
    if (l == "utf-16be") return TextEncoding::Utf16Be;
    // ASCII is a subset of UTF-8, and stray high bytes then get decode_text's Windows-1252
    // fallback.
    if (l == "us-ascii" || l == "usascii" || l == "ascii") return TextEncoding::Utf8;
    return std::nullopt;
}

}  // namespace brevant::engine::statements
