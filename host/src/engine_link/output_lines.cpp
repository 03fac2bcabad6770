/*
 * Cuts the engine's output bytes into lines, however the reads happen to split them, and offers
 * helpers to clean a line and to spot protocol lines by prefix.
 */
#include "engine_link/output_lines.hpp"

#include "base/text.hpp"

namespace brevant {

std::string clean_output_line(std::string_view raw) {
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
    return text::repair_utf8(raw);
}

bool is_protocol_candidate(std::string_view line) {
    return line.starts_with(contract::kLinePrefix);
}

void OutputLineSplitter::feed(std::string_view chunk, const OnLine& on_line) {
    for (;;) {
        const std::size_t nl = chunk.find('\n');
        if (nl == std::string_view::npos) break;
        // A line within one chunk is passed on without copying. Feeding "ab" and then "c\nd"
        // reports "abc" and keeps "d". The view given to on_line is valid only during the call.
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
    // Output that ended with a line feed leaves nothing pending, so no extra empty line is
    // reported.
    if (!pending_.empty()) on_line(pending_);
    pending_.clear();
}

}  // namespace brevant
