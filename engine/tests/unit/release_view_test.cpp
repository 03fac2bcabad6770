/*
 * Checks the path of an update check from the release server's manifest to the status object shown
 * to the user. parse_release_manifest picks the entry for one platform, the result is kept in an
 * UpdateRecord together with the last error and the settings, and status_object combines that
 * record with the fixed facts of the installation. The record is also written to JSON and read
 * back, and the tests compare the status objects built before and after. Settings from a request
 * body go through a stricter reader than stored ones.
 */
#include "update/release_view.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace brevant::engine::update {
namespace {

namespace json = boost::json;

// The current version is older than the one in kManifest, which is what makes an update available
// below. The platform must match a key in the manifest.
const InstallFacts kFacts{.mode = "desktop",
                          .current = "1.0.127",
                          .current_source = "build",
                          .platform = "linux-x86_64",
                          .manifest_url = "https://updates.example/latest.json"};

// The leading v in the version and the query in the address are there on purpose, as both have to
// be removed. The Windows entry carries no size or checksum.
constexpr std::string_view kManifest = R"({
  "version": "v1.0.130", "notes": "Faster imports", "pub_date": "2026-12-01T10:05:03Z",
  "platforms": {
    "linux-x86_64": {"url": "https://updates.example/Brevant_1.0.130.tar.gz?x=1", "signature": "c2ln",
                     "size": 52953088, "sha256": "ab12"},
    "windows-x86_64": {"url": "https://updates.example/Brevant.exe", "signature": "c2ln"}
  }
})";

TEST(ReleaseView, ReadsTheManifestEntryOfThisPlatform) {
    auto r = parse_release_manifest(kManifest, "linux-x86_64");
    ASSERT_TRUE(r) << r.error().sentence;
    EXPECT_EQ(r->version, "1.0.130");
    EXPECT_EQ(r->notes, "Faster imports");
    EXPECT_EQ(r->pub_date, "2026-12-01T10:05:03Z");
    ASSERT_TRUE(r->download);
    // The file name is the last part of the address path, without "?x=1".
    EXPECT_EQ(r->download->name, "Brevant_1.0.130.tar.gz");
    EXPECT_EQ(r->download->size, 52953088);
    EXPECT_EQ(r->download->sha256, "ab12");
    // A platform missing from the manifest is no error: the release is still known, there is just
    // nothing to download.
    auto other = parse_release_manifest(kManifest, "linux-aarch64");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->download);
}

// A manifest is useless without a version that can be compared, so a word such as "latest" is
// refused along with an absent field.
TEST(ReleaseView, RefusesManifestsWithoutAVersion) {
    for (std::string_view body : {"", "[]", R"({"notes": "x"})", R"({"version": "latest"})"})
        EXPECT_FALSE(parse_release_manifest(body, "linux-x86_64")) << body;
}

// Parts compare as numbers, and a leading v or anything after a plus sign makes no difference. A
// pre-release comes before its release. Text that does not have three numeric parts has no order
// at all, which is kept apart from "equal" so that it cannot pass for being up to date.
TEST(ReleaseView, OrdersVersions) {
    struct Case {
        std::string_view a, b;
        std::optional<std::strong_ordering> order;
    };
    for (const auto& c : std::vector<Case>{{"1.0.127", "1.0.130", std::strong_ordering::less},
                                           {"1.0.127", "v1.0.127", std::strong_ordering::equal},
                                           {"1.1.0", "1.0.999", std::strong_ordering::greater},
                                           {"1.1", "1.0.0", std::nullopt},
                                           {"1.0.0-rc1", "1.0.0", std::strong_ordering::less},
                                           {"1.0.0+abc", "1.0.0", std::strong_ordering::equal},
                                           {"1.0.x", "1.0.0", std::nullopt},
                                           {"", "1.0.0", std::nullopt}})
        EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(ReleaseView, NeverCheckedOrUnreachableIsNotComparableWithTheError) {
    // A fresh record stands for an installation that has never checked: the fields exist but are
    // null.
    UpdateRecord record;
    auto s = status_object(kFacts, record);
    EXPECT_EQ(s.at("Comparable"), false);
    EXPECT_EQ(s.at("Available"), false);
    EXPECT_TRUE(s.at("Latest").is_null());
    EXPECT_TRUE(s.at("CheckedAt").is_null());
    record.error = UpdateFault{"update.unreachable",
                               "The release server could not be reached (Could not resolve host).",
                               {{"reason", "Could not resolve host"}}};
    s = status_object(kFacts, record);
    EXPECT_EQ(s.at("Comparable"), false);
    // Stale describes an older answer that could not be refreshed. No release was ever read here,
    // so there is nothing to be stale.
    EXPECT_EQ(s.at("Stale"), false);
    EXPECT_EQ(s.at("Error"), "The release server could not be reached (Could not resolve host).");
    EXPECT_EQ(s.at("ErrorCode"), "update.unreachable");
    EXPECT_EQ(s.at("ErrorParams").at("reason"), "Could not resolve host");
    // The error must survive storage with its code and parameters, so that a restart shows the
    // same message.
    const auto back = record_from_json(json::parse(json::serialize(record_to_json(record))));
    EXPECT_EQ(json::serialize(status_object(kFacts, back)), json::serialize(s));
    EXPECT_EQ(s.at("ManifestUrl"), "https://updates.example/latest.json");
    EXPECT_EQ(s.at("Mode"), "desktop");
}

TEST(ReleaseView, ANewerReleaseIsAvailableAndAFailedRecheckMarksItStale) {
    UpdateRecord record;
    record.latest = *parse_release_manifest(kManifest, "linux-x86_64");
    record.checked_at = "2026-12-20T10:00:00Z";
    auto s = status_object(kFacts, record);
    EXPECT_EQ(s.at("Available"), true);
    EXPECT_EQ(s.at("Comparable"), true);
    EXPECT_EQ(s.at("Download").at("Size"), 52953088);
    EXPECT_EQ(s.at("Latest").at("Version"), "1.0.130");
    // A failed check adds the error but leaves the release found earlier in place. The update
    // therefore stays on offer, marked as possibly out of date.
    record.error = UpdateFault{
        "update.http_status", "The release server answered HTTP 503.", {{"status", 503}}};
    s = status_object(kFacts, record);
    EXPECT_EQ(s.at("Stale"), true);
    EXPECT_EQ(s.at("Available"), true);
}

TEST(ReleaseView, TheRecordSurvivesARoundTrip) {
    UpdateRecord record;
    record.settings = {.check_enabled = false, .interval_hours = 6};
    record.latest = *parse_release_manifest(kManifest, "linux-x86_64");
    record.checked_at = "2026-12-20T10:00:00Z";
    const auto back = record_from_json(json::parse(json::serialize(record_to_json(record))));
    // Both sides are serialized so that the whole status is compared at once, nested objects
    // included.
    EXPECT_EQ(json::serialize(status_object(kFacts, back)),
              json::serialize(status_object(kFacts, record)));
    // Stored settings that make no sense fall back to the default instead of failing, so a damaged
    // record can still be loaded.
    EXPECT_EQ(record_from_json(json::parse(R"({"intervalHours": -3, "checkEnabled": "yes"})"))
                  .settings.interval_hours,
              kDefaultIntervalHours);
}

TEST(ReleaseView, SettingsFromTheBody) {
    const UpdateSettings current;
    auto s = settings_from_body(
        json::parse(R"({"enabled": false, "intervalHours": 12})").as_object(), current);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->check_enabled);
    EXPECT_EQ(s->interval_hours, 12);
    // An empty body changes nothing; current holds the defaults here, so the default interval
    // comes back.
    EXPECT_EQ(settings_from_body(json::object{}, current)->interval_hours, kDefaultIntervalHours);
    // Nothing is converted or rounded: 1 is not accepted for true, nor "6" for 6, and the interval
    // must be a whole number of hours within its limits, which 0 and 721 miss.
    for (std::string_view bad :
         {R"({"enabled": 1})", R"({"intervalHours": 0})", R"({"intervalHours": 1.5})",
          R"({"intervalHours": 721})", R"({"intervalHours": "6"})"})
        EXPECT_FALSE(settings_from_body(json::parse(bad).as_object(), current)) << bad;
}

}  // namespace
}  // namespace brevant::engine::update
