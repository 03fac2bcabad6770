#pragma once
// What the host's updater and the engine's Updates view both read: the release manifest, the
// version order and the platform key of this build. One definition, so the two never disagree
// about whether a release is newer or which entry of the manifest is ours.
#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::release {

// ---- Versions ----

// A semantic version: MAJOR.MINOR.PATCH with optional pre-release identifiers. Build metadata is
// accepted and ignored for ordering.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;

    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

namespace detail {

inline bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

inline std::optional<std::uint64_t> parse_number(std::string_view s) {
    // Semantic versions forbid leading zeros in numeric parts.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

inline std::vector<std::string_view> split(std::string_view s, char sep) {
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

inline bool valid_identifier(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

inline std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_num = all_digits(a), b_num = all_digits(b);
    if (a_num && b_num) {
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace detail

inline std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // A release ranks above any of its pre-releases.
    if (prerelease.empty() || other.prerelease.empty())
        return prerelease.empty() <=> other.prerelease.empty();
    const std::size_t n = std::min(prerelease.size(), other.prerelease.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = detail::compare_identifier(prerelease[i], other.prerelease[i]); c != 0)
            return c;
    return prerelease.size() <=> other.prerelease.size();
}

[[nodiscard]] inline std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    const auto fail = [&] {
        return std::unexpected("`" + std::string(text) + "` is not a semantic version");
    };
    std::string_view rest = text;
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        for (auto id : detail::split(rest.substr(plus + 1), '.'))
            if (!detail::valid_identifier(id)) return fail();
        rest = rest.substr(0, plus);
    }
    std::string_view pre;
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre = rest.substr(dash + 1);
        if (pre.empty()) return fail();
        rest = rest.substr(0, dash);
    }
    const auto core = detail::split(rest, '.');
    if (core.size() != 3) return fail();
    SemVer v;
    auto major = detail::parse_number(core[0]), minor = detail::parse_number(core[1]),
         patch = detail::parse_number(core[2]);
    if (!major || !minor || !patch) return fail();
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (auto id : detail::split(pre, '.')) {
            if (!detail::valid_identifier(id) ||
                (detail::all_digits(id) && !detail::parse_number(id)))
                return fail();
            v.prerelease.emplace_back(id);
        }
    }
    return v;
}

// A version as a manifest or a build writes it: a leading "v" is dropped.
inline std::string_view without_v(std::string_view version) {
    if (version.starts_with('v') || version.starts_with('V')) version.remove_prefix(1);
    return version;
}

// The order of two versions (a leading "v" allowed); nullopt when either is not a version.
[[nodiscard]] inline std::optional<std::strong_ordering> compare_versions(std::string_view a,
                                                                          std::string_view b) {
    const auto x = parse_semver(without_v(a));
    const auto y = parse_semver(without_v(b));
    if (!x || !y) return std::nullopt;
    return *x <=> *y;
}

// ---- This build's platform ----

struct Platform {
    std::string target;       // the operating system name
    std::string arch;         // the processor architecture
    std::string bundle_type;  // the installer kind

    // "linux-x86_64"
    std::string key() const { return target + "-" + arch; }
    // The keys looked up under "platforms", most specific first.
    std::vector<std::string> manifest_keys() const { return {key() + "-" + bundle_type, key()}; }
};

inline Platform this_platform() {
#if defined(__x86_64__)
    constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
    constexpr std::string_view arch = "aarch64";
#elif defined(__i386__)
    constexpr std::string_view arch = "i686";
#else
    constexpr std::string_view arch = "unknown";
#endif
    return {.target = "linux", .arch = std::string(arch), .bundle_type = "tarball"};
}

// ---- The release manifest ----
// {"version", "notes", "pub_date", "platforms": {key: {"url", "signature", "size", "sha256"}}}

struct PlatformEntry {
    std::string key;  // the key it was found under
    std::optional<std::string> url;
    std::optional<std::string> signature;
    std::optional<std::string> sha256;
    std::optional<std::int64_t> size{};
};

struct Manifest {
    std::string version;  // without a leading "v"
    SemVer semver;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // as written
    std::optional<std::string> release;   // a channel or release name, when given
    boost::json::object platforms;

    // The entry of the first of `keys` that is there; nullopt when none is.
    std::optional<PlatformEntry> entry_for(const std::vector<std::string>& keys) const;
};

namespace detail {

inline std::optional<std::string> optional_text(const boost::json::object& o, std::string_view key,
                                                std::string& error) {
    const boost::json::value* v = o.if_contains(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
        error = "`" + std::string(key) + "` is not a string";
        return std::nullopt;
    }
    return std::string(v->get_string());
}

}  // namespace detail

// Reads a manifest body; the error text says what is wrong with it.
[[nodiscard]] inline std::expected<Manifest, std::string> parse_manifest(std::string_view body) {
    namespace json = boost::json;
    boost::system::error_code ec;
    const json::value doc = json::parse(body, ec);
    if (ec) return std::unexpected("the manifest is not JSON: " + ec.message());
    const json::object* root = doc.if_object();
    if (!root) return std::unexpected("the manifest is not a JSON object");
    const json::value* version = root->if_contains("version");
    if (!version || !version->is_string())
        return std::unexpected("the manifest has no `version` text");
    Manifest m;
    m.version = std::string(without_v(version->get_string()));
    auto semver = parse_semver(m.version);
    if (!semver) return std::unexpected(semver.error());
    m.semver = std::move(*semver);
    std::string error;
    m.notes = detail::optional_text(*root, "notes", error);
    m.pub_date = detail::optional_text(*root, "pub_date", error);
    if (const auto* r = root->if_contains("release"); r && r->is_string())
        m.release = std::string(r->get_string());
    if (!error.empty()) return std::unexpected(error);
    const json::value* platforms = root->if_contains("platforms");
    if (!platforms || !platforms->is_object())
        return std::unexpected("the manifest has no `platforms` object");
    m.platforms = platforms->get_object();
    return m;
}

inline std::optional<PlatformEntry> Manifest::entry_for(
    const std::vector<std::string>& keys) const {
    const auto text = [](const boost::json::object* o, std::string_view name) {
        const boost::json::value* v = o ? o->if_contains(name) : nullptr;
        return v && v->is_string() ? std::optional<std::string>(v->get_string()) : std::nullopt;
    };
    for (const auto& key : keys) {
        const boost::json::value* value = platforms.if_contains(key);
        if (!value) continue;
        const boost::json::object* entry = value->if_object();
        PlatformEntry out{.key = key,
                          .url = text(entry, "url"),
                          .signature = text(entry, "signature"),
                          .sha256 = text(entry, "sha256")};
        if (const auto* s = entry ? entry->if_contains("size") : nullptr) {
            if (s->is_int64() && s->get_int64() >= 0) out.size = s->get_int64();
            if (s->is_uint64()) out.size = static_cast<std::int64_t>(s->get_uint64());
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace brevant::release
