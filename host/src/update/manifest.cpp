/*
 * Decides from a manifest body whether a newer release is on offer, and turns its publication date
 * into the text the UI shows. read_manifest compares versions before it looks for a platform
 * entry, so a missing entry is an error only when the manifest's version is newer. The date parser
 * moves one cursor through the text with small helpers that advance it on success, then checks
 * ranges once the whole text is consumed. Nothing here keeps state between calls.
 */
#include "update/manifest.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace brevant::update {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads exactly `width` digits at `pos` into `out`.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t width, int& out) {
    // The length test must come first, since substr throws when pos lies past the end. On failure
    // pos and out keep their values.
    if (pos + width > s.size() || !all_digits(s.substr(pos, width))) return false;
    out = 0;
    for (std::size_t i = 0; i < width; ++i) out = out * 10 + (s[pos + i] - '0');
    pos += width;
    return true;
}

bool expect_char(std::string_view s, std::size_t& pos, std::string_view allowed) {
    if (pos >= s.size() || allowed.find(s[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
}

// The month must be 1 to 12, because it indexes the table. Years divisible by 100 are leap only
// when 400 divides them: February 2000 gets 29 days, February 1900 gets 28.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

ManifestError invalid(std::string message) {
    return {ManifestErrorKind::Invalid, std::move(message)};
}

}  // namespace

std::expected<PubDate, std::string> parse_pub_date(std::string_view s) {
    const auto fail = [&] {
        return std::unexpected(fmt::format("`{}` is not an RFC 3339 date and time", s));
    };
    PubDate d;
    std::size_t pos = 0;
    // Each helper starts where the last one stopped, and the chain ends at the first mismatch.
    if (!read_digits(s, pos, 4, d.year) || !expect_char(s, pos, "-") ||
        !read_digits(s, pos, 2, d.month) || !expect_char(s, pos, "-") ||
        !read_digits(s, pos, 2, d.day) || !expect_char(s, pos, "Tt ") ||
        !read_digits(s, pos, 2, d.hour) || !expect_char(s, pos, ":") ||
        !read_digits(s, pos, 2, d.minute) || !expect_char(s, pos, ":") ||
        !read_digits(s, pos, 2, d.second)) {
        return fail();
    }
    if (pos < s.size() && s[pos] == '.') {
        const std::size_t start = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == start) return fail();
        d.fraction = std::string(s.substr(start, pos - start));
    }
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else {
        if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return fail();
        const int sign = s[pos++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!read_digits(s, pos, 2, oh) || !expect_char(s, pos, ":") || !read_digits(s, pos, 2, om))
            return fail();
        if (oh > 23 || om > 59) return fail();
        // +02:30 gives 2 * 3600 + 30 * 60 = 9000, and -02:30 gives -9000. After a Z the offset
        // keeps its default of 0.
        d.offset_seconds = sign * (oh * 3600 + om * 60);
    }
    if (pos != s.size()) return fail();
    // The month is tested before days_in_month runs, which keeps its table index in range. A leap
    // second written as :60 is refused.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month) ||
        d.hour > 23 || d.minute > 59 || d.second > 59) {
        return fail();
    }
    return d;
}

std::string format_pub_date(const PubDate& d) {
    // Nanosecond precision, trailing zeros dropped, at least one digit.
    std::string_view fraction = std::string_view(d.fraction).substr(0, 9);
    while (fraction.size() > 1 && fraction.back() == '0') fraction.remove_suffix(1);
    // An empty fraction and one of zeros both print as 0; digits past the ninth are cut, not
    // rounded.
    if (fraction.empty()) fraction = "0";
    // Dividing the absolute value keeps minus signs out of the fields: -5400 becomes 5400 and
    // prints as -01:30:00.
    const int offset = d.offset_seconds < 0 ? -d.offset_seconds : d.offset_seconds;
    return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:{:02}", d.year, d.month,
                       d.day, d.hour, d.minute, d.second, fraction,
                       d.offset_seconds < 0 ? '-' : '+', offset / 3600, offset / 60 % 60,
                       offset % 60);
}

std::expected<std::optional<Release>, ManifestError> read_manifest(
    std::string_view body, const std::vector<std::string>& platform_keys,
    std::string_view current_version) {
    auto manifest = release::parse_manifest(body);
    if (!manifest) return std::unexpected(invalid(manifest.error()));
    const auto current = parse_semver(current_version);
    if (!current) return std::unexpected(invalid(current.error()));
    std::optional<PubDate> date;
    if (manifest->pub_date) {
        auto parsed = parse_pub_date(*manifest->pub_date);
        if (!parsed) return std::unexpected(invalid("`pub_date`: " + parsed.error()));
        date = *parsed;
    }
    // An equal or older version is a success with nothing to offer. The date was checked before
    // this, so a malformed one fails the call even when no update would follow.
    if (!(manifest->semver > *current)) return std::optional<Release>{};

    auto entry = manifest->entry_for(platform_keys);
    if (!entry)
        return std::unexpected(
            ManifestError{ManifestErrorKind::NoPlatform,
                          fmt::format("the manifest has no entry for {}",
                                      platform_keys.empty() ? "" : platform_keys.front())});
    if (!entry->url || !entry->signature)
        return std::unexpected(
            invalid(fmt::format("the `{}` entry needs `url` and `signature` texts", entry->key)));
    return std::optional<Release>(Release{
        .version = std::move(manifest->version),
        .current_version = std::string(current_version),
        .notes = std::move(manifest->notes),
        .date = date,
        .url = std::move(*entry->url),
        .signature = std::move(*entry->signature),
    });
}

}  // namespace brevant::update
