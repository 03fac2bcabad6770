/*
 * Turns the engine's raw output into lines and recognises the start-up announcements among them.
 * OutputLineSplitter joins chunks into lines and carries an unfinished one over in pending_; the
 * parser works on a single line and keeps no state. Trimming decodes UTF-8 by lead byte without
 * validating it, so it relies on text that clean_output_line has already repaired.
 */
#include "engine_protocol.hpp"

#include "text.hpp"

namespace brevant {

namespace {

constexpr std::string_view kReady = "BREVANT_READY";
constexpr std::string_view kPhasePrefix = "BREVANT_PHASE ";
constexpr std::string_view kListeningPrefix = "BREVANT_LISTENING";
constexpr std::string_view kCandidatePrefix = "BREVANT_";

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `i` of valid UTF-8; returns its length.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the length: C2 A0 has length 2 and decodes to (0x02 << 6) | 0x20 =
    // 0xA0, a no-break space.
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text counts as one byte, so the loop below never reads
    // past the end.
    if (i + len > s.size()) len = 1;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out = c;
    return len;
}

// Digits only with an optional leading "+", at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps the next multiplication small, so a long run of digits
        // cannot wrap around to a valid port.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        const std::size_t len = decode_at(text, begin, c);
        if (!is_unicode_space(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to the lead byte, so a multi-byte space is tested and
        // removed whole.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        char32_t c = 0;
        decode_at(text, start, c);
        if (!is_unicode_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<ProtocolLine> parse_protocol_line(std::string_view line) {
    const std::string_view t = trim_unicode(line);
    if (t == kReady) return ReadyLine{};
    // Trimming has already taken the space after a bare "BREVANT_PHASE", leaving 13 characters, as
    // many as kReady, so it ends here.
    if (t.size() <= kReady.size()) return std::nullopt;
    if (t.starts_with(kPhasePrefix)) {
        const std::string_view name = trim_unicode(t.substr(kPhasePrefix.size()));
        if (name.empty()) return std::nullopt;
        return PhaseLine{std::string(name)};
    }
    if (t.starts_with(kListeningPrefix)) {
        std::string_view rest = trim_unicode(t.substr(kListeningPrefix.size()));
        if (!rest.starts_with("port=")) return std::nullopt;
        rest.remove_prefix(5);
        if (auto port = parse_port(rest)) return ListeningLine{*port};
    }
    return std::nullopt;
}

std::string clean_output_line(std::string_view raw) {
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
    return text::repair_utf8(raw);
}

bool is_protocol_candidate(std::string_view line) {
    return line.size() >= kCandidatePrefix.size() && line.starts_with(kCandidatePrefix);
}

// Feeding "ab" and then "c\nd" reports "abc" and keeps "d". The view given to on_line points into
// the chunk or pending_, so a receiver must copy what it wants to keep.
void OutputLineSplitter::feed(std::string_view chunk, const OnLine& on_line) {
    for (;;) {
        const std::size_t nl = chunk.find('\n');
        if (nl == std::string_view::npos) break;
        if (pending_.empty()) {
            on_line(chunk.substr(0, nl));
        } else {
            pending_.append(chunk.substr(0, nl));
            on_line(pending_);
            pending_.clear();
        }
        chunk.remove_prefix(nl + 1);
    }
    pending_.append(chunk);
}

void OutputLineSplitter::finish(const OnLine& on_line) {
    if (!pending_.empty()) on_line(pending_);
    pending_.clear();
}

}  // namespace brevant
