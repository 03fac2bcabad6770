#pragma once
// Pieces of a request target: percent-decoding, the query, and ASCII case folding.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::server {

std::string ascii_lower(std::string_view text);

// Decodes %XX escapes (and '+' as a space when `plus_is_space`). A broken escape or a decoded NUL
// makes the text unusable.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);

struct Target {
    std::string path;
    std::map<std::string, std::string> query;
};

// Splits "/a/b?x=1&y=2" into its decoded path and query; nullopt for a malformed target.
std::optional<Target> parse_target(std::string_view target);

}  // namespace brevant::engine::server
