/*
 * Checks the product-name test for process names, the version and main window constants, and the
 * order of the updater's manifest addresses.
 */
#include "base/config.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"

using namespace brevant;

// A prefix match that ignores case: "Brevan" is one letter short, and a leading space or "x" moves
// the name away from the start.
TEST(ProcessNameCheck, MatchesNamesThatStartWithTheProductName) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Brevant", true},   {"Brevant.exe", true}, {"BREVANT-anything", true},
        {"brevant", true},   {"Brevan", false},     {"xBrevant", false},
        {" Brevant", false}, {"", false},           {"brevant-desktop", true},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(config::is_product_process_name(name), expected) << name;
}

TEST(Identity, VersionAndWindow) {
    EXPECT_EQ(config::kVersion, build::kVersion);
    EXPECT_EQ(config::kMainWindow.label, "main");
    EXPECT_EQ(config::kMainWindow.title, "Brevant");
    EXPECT_EQ(config::kMainWindow.width, 1400);
    EXPECT_EQ(config::kMainWindow.min_height, 768);
}

// The settings keep {{target}} and {{arch}} as unfilled placeholders, and the per-platform address
// has to come first.
TEST(UpdaterSettings, PerPlatformManifestFirstThenGeneric) {
    const auto settings = config::updater_settings();
    ASSERT_EQ(settings.endpoints.size(), 2u);
    EXPECT_TRUE(settings.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(
        settings.endpoints[0].ends_with("/brevant/releases/latest-{{target}}-{{arch}}.json"));
    EXPECT_TRUE(settings.endpoints[1].ends_with("/brevant/releases/latest.json"));
}
