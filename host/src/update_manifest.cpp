/*
 * Turns the text of an update manifest into an offer of a newer release. `read_manifest` drives
 * the rest: it parses the JSON, reads both versions with `parse_semver`, checks the optional
 * texts, and compares the versions through `SemVer::operator<=>` before it looks up a download for
 * the platform. The outcome is one of three: a `Release`, an empty optional when the manifest's
 * version is not newer, or a `ManifestError`. The helpers share no state and hand bad text back as
 * a return value.
 */
#include "update_manifest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>

namespace brevant::update {

namespace json = boost::json;

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Overflow counts as failure: `from_chars` reports a value above the 64-bit range through `ec`, so
// a huge part gives nullopt rather than a wrapped number. "0" passes, "01" does not.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    // Semantic versions forbid leading zeros in numeric parts.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Gives one part more than there are separators, so empty text yields one empty part and "1..2"
// has an empty middle, which the callers then refuse. The parts are views into the caller's text
// and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(
            s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool valid_identifier(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Expects identifiers that `parse_semver` accepted. Numbers there have no leading zeros, so the
// longer one is the larger and no conversion is needed: "9" against "10" is decided by length 1
// against 2. A number ranks below a text identifier.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_num = all_digits(a), b_num = all_digits(b);
    if (a_num && b_num) {
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// Reads exactly `width` digits at `pos` into `out`.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t width, int& out) {
    // The length is tested first because `substr` throws for a start past the end. On failure
    // `pos` stays where it was.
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

// `month` must be 1 to 12, since it indexes the table; `parse_pub_date` tests that range earlier
// in the same condition. 1900 is not a leap year, 2000 is.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// A missing key and a JSON null both mean "no text" and leave `error` alone. A value of another
// type sets it, so the caller must look at `error` to tell the two kinds of nullopt apart.
std::optional<std::string> optional_string(const json::object& o, std::string_view key,
                                           std::string& error) {
    const json::value* v = o.if_contains(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
        error = fmt::format("`{}` is not a string", key);
        return std::nullopt;
    }
    return std::string(v->get_string());
}

ManifestError invalid(std::string message) {
    return {ManifestErrorKind::Invalid, std::move(message)};
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // A release ranks above any of its pre-releases.
    if (prerelease.empty() || other.prerelease.empty()) {
        // `true` orders above `false`, so 1.0.0 beats 1.0.0-rc, and two versions without a
        // pre-release are equal.
        return prerelease.empty() <=> other.prerelease.empty();
    }
    const std::size_t n = std::min(prerelease.size(), other.prerelease.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(prerelease[i], other.prerelease[i]); c != 0) return c;
    }
    // When the shared identifiers are equal, the longer list wins: 1.0.0-rc.1 is above 1.0.0-rc.
    return prerelease.size() <=> other.prerelease.size();
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    const auto fail = [&] {
        return std::unexpected(fmt::format("`{}` is not a semantic version", text));
    };
    std::string_view rest = text;
    // Build metadata is cut off before the search for '-', because it may contain hyphens itself:
    // 1.0.0+a-b has no pre-release. It is checked for form and then dropped, so it has no effect
    // on the ordering.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        for (auto id : split(rest.substr(plus + 1), '.')) {
            if (!valid_identifier(id)) return fail();
        }
        rest = rest.substr(0, plus);
    }
    std::string_view pre;
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre = rest.substr(dash + 1);
        if (pre.empty()) return fail();
        rest = rest.substr(0, dash);
    }
    const auto core = split(rest, '.');
    if (core.size() != 3) return fail();
    SemVer v;
    auto major = parse_number(core[0]), minor = parse_number(core[1]),
         patch = parse_number(core[2]);
    if (!major || !minor || !patch) return fail();
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (auto id : split(pre, '.')) {
            // Leading zeros are refused only in all-digit identifiers: "rc.01" fails while "rc.0a"
            // passes.
            if (!valid_identifier(id) || (all_digits(id) && !parse_number(id))) return fail();
            v.prerelease.emplace_back(id);
        }
    }
    return v;
}

std::expected<PubDate, std::string> parse_pub_date(std::string_view s) {
    const auto fail = [&] {
        return std::unexpected(fmt::format("`{}` is not an RFC 3339 date and time", s));
    };
    PubDate d;
    std::size_t pos = 0;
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
        // The sign covers hours and minutes together: "-05:30" gives -(5 * 3600 + 30 * 60) =
        // -19800.
        d.offset_seconds = sign * (oh * 3600 + om * 60);
    }
    if (pos != s.size()) return fail();
    // Second 60 is refused, so a leap second does not parse.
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
    if (fraction.empty()) fraction = "0";
    // The fields are split from the magnitude, as dividing a negative offset would put a minus
    // sign inside them. For -19800 that gives 5 hours, 330 % 60 = 30 minutes and 0 seconds,
    // printed as -05:30:00.
    const int offset = d.offset_seconds < 0 ? -d.offset_seconds : d.offset_seconds;
    return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:{:02}", d.year, d.month,
                       d.day, d.hour, d.minute, d.second, fraction,
                       d.offset_seconds < 0 ? '-' : '+', offset / 3600, offset / 60 % 60,
                       offset % 60);
}

std::expected<std::optional<Release>, ManifestError> read_manifest(
    std::string_view body, const std::vector<std::string>& platform_keys,
    std::string_view current_version) {
    boost::system::error_code ec;
    const json::value doc = json::parse(body, ec);
    if (ec)
        return std::unexpected(invalid(fmt::format("the manifest is not JSON: {}", ec.message())));
    const json::object* root = doc.if_object();
    if (!root) return std::unexpected(invalid("the manifest is not a JSON object"));

    const json::value* version_value = root->if_contains("version");
    if (!version_value || !version_value->is_string()) {
        return std::unexpected(invalid("the manifest has no `version` text"));
    }
    std::string version(version_value->get_string());
    if (version.starts_with('v')) version.erase(0, 1);
    const auto remote = parse_semver(version);
    if (!remote) return std::unexpected(invalid(remote.error()));
    const auto current = parse_semver(current_version);
    if (!current) return std::unexpected(invalid(current.error()));

    std::string error;
    auto notes = optional_string(*root, "notes", error);
    auto date_text = optional_string(*root, "pub_date", error);
    if (!error.empty()) return std::unexpected(invalid(error));
    std::optional<PubDate> date;
    if (date_text) {
        auto parsed = parse_pub_date(*date_text);
        if (!parsed) return std::unexpected(invalid("`pub_date`: " + parsed.error()));
        date = *parsed;
    }
    const json::value* platforms_value = root->if_contains("platforms");
    const json::object* platforms = platforms_value ? platforms_value->if_object() : nullptr;
    if (!platforms) return std::unexpected(invalid("the manifest has no `platforms` object"));

    // The checks above run even when the program is up to date, so a malformed manifest is an
    // error either way, while a lacking platform entry matters only for a newer release. Versions
    // that differ only in build metadata count as equal and give the empty result.
    if (!(*remote > *current)) return std::optional<Release>{};

    // The order of `platform_keys` is the preference: the first key present decides. If its entry
    // is incomplete the result is an error, not a step to the next key.
    for (const auto& key : platform_keys) {
        const json::value* entry_value = platforms->if_contains(key);
        if (!entry_value) continue;
        const json::object* entry = entry_value->if_object();
        const json::value* url = entry ? entry->if_contains("url") : nullptr;
        const json::value* signature = entry ? entry->if_contains("signature") : nullptr;
        if (!url || !url->is_string() || !signature || !signature->is_string()) {
            return std::unexpected(
                invalid(fmt::format("the `{}` entry needs `url` and `signature` texts", key)));
        }
        return std::optional<Release>(Release{
            .version = std::move(version),
            .current_version = std::string(current_version),
            .notes = std::move(notes),
            .date = date,
            .url = std::string(url->get_string()),
            .signature = std::string(signature->get_string()),
        });
    }
    return std::unexpected(
        ManifestError{ManifestErrorKind::NoPlatform,
                      fmt::format("the manifest has no entry for {}",
                                  platform_keys.empty() ? "" : platform_keys.front())});
}

}  // namespace brevant::update
