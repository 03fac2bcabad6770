#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::statements {

// Simple case folding for the scripts bank texts come in: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic capitals to their small letters.
char32_t fold_case(char32_t c);

// Code points of UTF-8 text; invalid bytes read as U+FFFD. At most `limit` code points.
std::u32string utf8_code_points(std::string_view text, std::size_t limit = SIZE_MAX);

// The text folded and with its blanks trimmed, for comparisons that ignore case.
std::u32string folded(std::string_view text, std::size_t limit = SIZE_MAX);

bool same_text_ignoring_case(std::string_view a, std::string_view b);

}  // namespace brevant::engine::statements
