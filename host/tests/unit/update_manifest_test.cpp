/*
 * Checks how an update manifest is read, from version ordering and date parsing up to the complete
 * decision. read_manifest takes the JSON text, the platform keys and the running version, and has
 * three outcomes: a release, no update, or an error with a kind. The manifest helper builds the
 * JSON, so that a test spells out only the part it is about.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "update/manifest.hpp"

using namespace brevant::update;

namespace {

// The order is the preference: the tarball entry wins over the general one when a manifest has
// both.
const std::vector<std::string> kKeys = {"linux-x86_64-tarball", "linux-x86_64"};

// Pastes its arguments in without escaping. The extra text must therefore bring its own leading
// comma, and the platforms must be a complete JSON value.
std::string manifest(std::string_view version, std::string_view extra = "",
                     std::string_view platforms =
                         R"({"linux-x86_64":{"url":"https://h/p.tar.gz","signature":"c2ln"}})") {
    return fmt::format(R"({{"version":"{}"{}, "platforms":{}}})", version, extra, platforms);
}

}  // namespace

// Numeric parts compare as numbers, so beta.2 is below beta.11 and 1.0.9 below 1.0.10. A
// pre-release ranks below its plain version.
TEST(SemVer, OrdersBySemanticVersionRules) {
    // Each version ranks below the next one.
    const std::vector<std::string> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                                "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                                "1.0.0-rc.1",  "1.0.0",         "1.0.9",
                                                "1.0.10",      "1.0.127",       "1.1.0",
                                                "2.0.0",       "10.0.0"};
    // Comparing neighbours is enough as long as the ordering is transitive. The bound i + 1 keeps
    // the last step inside the list.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i];
        EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
    }
    // Build metadata takes no part in equality, so a rebuild does not count as another version.
    EXPECT_EQ(*parse_semver("1.0.127+build.5"), *parse_semver("1.0.127"));
}

// Leading zeros are refused in the core and in numeric pre-release parts. The v prefix is refused
// here too, although read_manifest accepts it in a manifest.
TEST(SemVer, RejectsWhatIsNotAVersion) {
    for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-a..b",
                            "1.0.0-01", "1.0.0+", "v1.0.0", " 1.0.0"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

// The hour loses its leading zero, and the offset gains seconds. The fraction loses trailing zeros
// but keeps at least one digit, so .120 gives .12 and no fraction gives .0. Digits after the ninth
// are cut off.
TEST(PubDate, FormatsAsTheUiShowsIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-12-01T10:05:03.120Z", "2026-12-01 10:05:03.12 +00:00:00"},
        {"2026-12-01T09:05:03Z", "2026-12-01 9:05:03.0 +00:00:00"},
        {"2026-02-28T00:00:00.000+02:30", "2026-02-28 0:00:00.0 +02:30:00"},
        {"2024-02-29t23:59:59.1234567891-05:00", "2024-02-29 23:59:59.123456789 -05:00:00"},
        {"2026-07-04 12:00:00.5z", "2026-07-04 12:00:00.5 +00:00:00"},
    };
    for (const auto& [in, out] : cases) {
        auto parsed = parse_pub_date(in);
        ASSERT_TRUE(parsed) << in << ": " << parsed.error();
        EXPECT_EQ(format_pub_date(*parsed), out);
    }
}

// Calendar and shape both count: 2025 has no 29 February, a time needs an offset, and the offset
// needs its colon.
TEST(PubDate, RejectsBrokenDates) {
    for (const char* bad : {"", "2026-12-01", "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z",
                            "2026-12-01T24:00:00Z", "2026-12-01T10:05:03", "2026-12-01T10:05:03.Z",
                            "2026-12-01T10:05:03+0200", "2026-12-01T10:05:03Zjunk"}) {
        EXPECT_FALSE(parse_pub_date(bad)) << bad;
    }
}

TEST(Manifest, NewerReleaseForThisPlatform) {
    const auto result = read_manifest(
        manifest("1.0.128", R"(, "notes":"Faster charts", "pub_date":"2026-12-01T10:05:03.12Z")"),
        kKeys, "1.0.127");
    ASSERT_TRUE(result);
    // The outer result says that the manifest could be read, the inner optional that it offers
    // something newer. Both must be checked before the release is used.
    ASSERT_TRUE(result->has_value());
    const Release& r = **result;
    EXPECT_EQ(r.version, "1.0.128");
    EXPECT_EQ(r.current_version, "1.0.127");
    EXPECT_EQ(r.notes, "Faster charts");
    ASSERT_TRUE(r.date);
    EXPECT_EQ(format_pub_date(*r.date), "2026-12-01 10:05:03.12 +00:00:00");
    EXPECT_EQ(r.url, "https://h/p.tar.gz");
    EXPECT_EQ(r.signature, "c2ln");
}

// The general entry comes first in the JSON, so the choice must follow the key list and not the
// order in the manifest.
TEST(Manifest, PrefersTheFirstPlatformKey) {
    const auto result = read_manifest(
        manifest(
            "1.0.128", "",
            R"({"linux-x86_64":{"url":"generic","signature":"s"},"linux-x86_64-tarball":{"url":"bundle","signature":"s"}})"),
        kKeys, "1.0.127");
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ((*result)->url, "bundle");
}

// The platforms are empty on purpose: a version that is not newer must end as no update before a
// missing platform can become an error. The rc.1 row ranks below the running 1.0.127.
TEST(Manifest, SameOrOlderVersionIsNoUpdate) {
    for (const char* v : {"1.0.127", "1.0.126", "1.0.127-rc.1", "0.9.0"}) {
        const auto result = read_manifest(manifest(v, "", "{}"), kKeys, "1.0.127");
        ASSERT_TRUE(result) << v;
        EXPECT_FALSE(result->has_value()) << v;
    }
}

// NoPlatform is kept apart from Invalid because the manifest itself is well formed and just has no
// entry under either key.
TEST(Manifest, MissingPlatformIsItsOwnKind) {
    const auto result =
        read_manifest(manifest("1.0.128", "", R"({"windows-x86_64":{"url":"u","signature":"s"}})"),
                      kKeys, "1.0.127");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ManifestErrorKind::NoPlatform);
}

// The last two rows do have an entry for this platform, but it lacks its signature or is not an
// object. That counts as Invalid, not as NoPlatform.
TEST(Manifest, BadShapesAreInvalid) {
    const std::vector<std::string> bad = {
        "not json",
        "[1,2]",
        R"({"platforms":{}})",
        R"({"version":128,"platforms":{}})",
        R"({"version":"one","platforms":{}})",
        R"({"version":"1.0.128"})",
        manifest("1.0.128", R"(, "notes": 5)"),
        manifest("1.0.128", R"(, "pub_date": "yesterday")"),
        manifest("1.0.128", "", R"({"linux-x86_64":{"url":"u"}})"),
        manifest("1.0.128", "", R"({"linux-x86_64":"u"})"),
    };
    for (const auto& body : bad) {
        const auto result = read_manifest(body, kKeys, "1.0.127");
        ASSERT_FALSE(result) << body;
        EXPECT_EQ(result.error().kind, ManifestErrorKind::Invalid) << body;
    }
}

// JSON null is treated like a field that is not there. The v in front of the version is dropped in
// the result.
TEST(Manifest, NullNotesAndDateAreAbsent) {
    const auto result =
        read_manifest(manifest("v1.0.128", R"(, "notes":null, "pub_date":null)"), kKeys, "1.0.127");
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ((*result)->version, "1.0.128");
    EXPECT_FALSE((*result)->notes);
    EXPECT_FALSE((*result)->date);
}
