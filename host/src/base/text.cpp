#include "base/text.hpp"

#include <glib.h>

namespace brevant::text {

std::string repair_utf8(std::string_view bytes) {
    // NUL is valid UTF-8, but g_utf8_make_valid takes it for an error: repair around each one.
    std::string text;
    for (;;) {
        const std::string_view piece = bytes.substr(0, bytes.find('\0'));
        gchar* valid = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
        text += valid;
        g_free(valid);
        if (piece.size() == bytes.size()) return text;
        text += '\0';
        bytes.remove_prefix(piece.size() + 1);
    }
}

std::string compact_duration(std::chrono::nanoseconds d) {
    using namespace std::chrono;
    if (d % seconds(1) == nanoseconds::zero())
        return std::to_string(duration_cast<seconds>(d).count()) + "s";
    if (d % milliseconds(1) == nanoseconds::zero())
        return std::to_string(duration_cast<milliseconds>(d).count()) + "ms";
    return std::to_string(duration_cast<microseconds>(d).count()) + "us";
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

namespace {

constexpr gunichar kCapitalIWithDot = 0x0130;
constexpr gunichar kCapitalSigma = 0x03A3;
constexpr gunichar kSmallSigma = 0x03C3;
constexpr gunichar kSmallFinalSigma = 0x03C2;

void append(std::string& out, gunichar c) {
    char buffer[6];
    out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

// The nearest letter before `at` or from `at` on, skipping combining marks.
bool letter_before(const char* begin, const char* at) {
    while (at > begin) {
        at = g_utf8_prev_char(at);
        const gunichar c = g_utf8_get_char(at);
        if (!g_unichar_ismark(c)) return g_unichar_isalpha(c);
    }
    return false;
}
bool letter_from(const char* at, const char* end) {
    for (; at < end; at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (!g_unichar_ismark(c)) return g_unichar_isalpha(c);
    }
    return false;
}

}  // namespace

// g_utf8_strdown follows the process locale (a Turkish one lowers "I" to a dotless "ı", so
// "X.SQLITE" would stop matching); the same text must lower the same way for every user.
std::string to_lower(std::string_view utf8) {
    const std::string valid = repair_utf8(utf8);
    const char* const begin = valid.data();
    const char* const end = begin + valid.size();
    std::string out;
    out.reserve(valid.size());
    for (const char* p = begin; p < end; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (c == kCapitalIWithDot) {
            append(out, 'i');
            append(out, 0x0307);  // combining dot above
        } else if (c == kCapitalSigma) {
            const bool word_end = letter_before(begin, p) && !letter_from(g_utf8_next_char(p), end);
            append(out, word_end ? kSmallFinalSigma : kSmallSigma);
        } else {
            append(out, g_unichar_tolower(c));
        }
    }
    return out;
}

}  // namespace brevant::text
