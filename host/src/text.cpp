/*
 * Runs text through GLib helpers that return newly allocated C strings, so each result is copied
 * into a std::string and released with g_free.
 */
#include "text.hpp"

#include <glib.h>

namespace brevant::text {

std::string repair_utf8(std::string_view bytes) {
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

std::string to_lower(std::string_view utf8) {
    // g_utf8_strdown expects valid UTF-8, so the bytes are repaired first.
    const std::string valid = repair_utf8(utf8);
    gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
    std::string out(lowered);
    g_free(lowered);
    return out;
}

}  // namespace brevant::text
