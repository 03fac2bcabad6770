#pragma once
// Event times travel as ISO-8601 UTC and are stored in one sortable form, so ranges are plain
// text comparisons in SQL.
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::events {

// "YYYY-MM-DDTHH:MM[:SS[.fraction]]" with "Z", a "+HH:MM"/"-HH:MM" offset or no zone (read as
// UTC); a space may stand for the "T". Gives "YYYY-MM-DDTHH:MM:SSZ" in UTC, the fraction dropped;
// nullopt for anything else, an impossible date included.
std::optional<std::string> normalize_utc(std::string_view text);

}  // namespace brevant::engine::events
