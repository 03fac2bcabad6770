#pragma once
// Text helpers shared by modules: Unicode lower-casing and UTF-8 repair.
#include <chrono>
#include <string>
#include <string_view>

namespace brevant::text {

// Full Unicode lower-casing of UTF-8 text, the same in every locale (invalid sequences become
// U+FFFD first).
std::string to_lower(std::string_view utf8);

// ASCII letters lowered, every other byte as it is; the same in every locale.
std::string ascii_lower(std::string_view text);

// Durations as log lines write them: "5s", "8s", "1500ms", "250us".
std::string compact_duration(std::chrono::nanoseconds duration);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (NUL bytes are valid and stay).
std::string repair_utf8(std::string_view bytes);

}  // namespace brevant::text
