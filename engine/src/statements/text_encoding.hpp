#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::statements {

enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Windows1252 };

struct DecodedText {
    std::string utf8;
    TextEncoding source = TextEncoding::Utf8;
    bool had_bom = false;
};

bool is_valid_utf8(std::string_view bytes);
std::string windows1252_to_utf8(std::string_view bytes);
// Unpaired surrogates and a dangling odd byte become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool little_endian);

// A byte-order mark wins; then the encoding the file declares; then UTF-8 when the bytes are
// valid UTF-8, else Windows-1252 (which also reads Latin-1 text).
DecodedText decode_text(std::string_view bytes,
                        std::optional<TextEncoding> declared = std::nullopt);

// The encoding named by a charset label ("UTF-8", "1252", "ISO-8859-1", "windows-1252" ...).
std::optional<TextEncoding> encoding_from_label(std::string_view label);

}  // namespace brevant::engine::statements
