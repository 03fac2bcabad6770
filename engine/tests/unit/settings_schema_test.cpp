/*
 * Checks the rules for setting values and names, and the lookup of time zones. validate_value
 * judges a text by the kind and limits in its SettingEntry and returns a sentence on failure or
 * nothing when the value is accepted. The zone check is passed in as a function, so these cases do
 * not depend on the computer's zone database; only the last test needs one.
 */
#include "settings/settings_schema.hpp"

#include <gtest/gtest.h>

#include "settings/time_zones.hpp"

namespace brevant::engine::settings {
namespace {

// Stands in for the host's zone list and knows a single zone.
bool only_riga(std::string_view id) {
    return id == "Europe/Riga";
}

TEST(SettingsSchema, ValuesAreCheckedByKind) {
    SettingEntry number{.key = "N", .label = "Count", .kind = "Integer", .min = 1, .max = 10};
    SettingEntry ratio{.key = "R", .label = "Ratio", .kind = "Decimal", .min = 0};
    // "ABC" passes only if the (?i) inside the pattern is honoured. "abcdef" fits the pattern, so
    // it fails on its length of six alone.
    SettingEntry name{.key = "T",
                      .label = "Name",
                      .max_length = 5,
                      .pattern = "^(?i)[a-z]+$",
                      .pattern_hint = "letters only"};
    SettingEntry zone{.key = "Z", .label = "Zone", .kind = "TimeZone", .required = true};
    // Unlike the number entry, which accepts an empty text, this kind always needs a choice even
    // though it is not marked as required.
    SettingEntry sources{.key = "C", .label = "Sources", .kind = "CryptoSources"};
    SettingEntry folder{.key = "P", .label = "Folder", .kind = "Path"};
    struct Case {
        const SettingEntry* entry;
        const char* value;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {&number, "5", nullptr},
        {&number, "-3", "Count must be between 1 and 10."},
        {&number, "3.5", "Count must be a whole number."},
        {&number, "", nullptr},
        {&ratio, "0.25", nullptr},
        {&ratio, "-1", "Ratio must be between 0 and ∞."},
        {&ratio, "1,5", "Ratio must be a number."},
        {&name, "ABC", nullptr},
        {&name, "abc1", "Name: letters only."},
        {&name, "abcdef", "Name must be at most 5 characters."},
        {&zone, "Europe/Riga", nullptr},
        {&zone, "", "Zone is required."},
        {&zone, "Nowhere/Else", "Zone: Nowhere/Else is not a time zone of this computer."},
        {&sources, "Hyperliquid,Kucoin", nullptr},
        {&sources, "", "Choose at least one exchange."},
        {&sources, "Hyperliquid,Moonbase", "Sources: Moonbase is not a known exchange."},
        {&folder, "/home/me/backups", nullptr},
        {&folder, "backups", "Folder must be a full path."},
    };
    for (const auto& c : cases) {
        const auto got = validate_value(*c.entry, c.value, &only_riga);
        if (c.error)
            EXPECT_EQ(got.value_or("(accepted)"), c.error) << c.value;
        else
            EXPECT_FALSE(got) << c.value << ": " << got.value_or("");
    }
}

TEST(SettingsSchema, RowNamesAndReservedNames) {
    EXPECT_TRUE(valid_row_name("My.Row_1-a"));
    EXPECT_FALSE(valid_row_name(""));
    EXPECT_FALSE(valid_row_name("with space"));
    EXPECT_FALSE(valid_row_name(std::string(101, 'a')));
    // Reserved names are matched without regard to case, some as whole names and some by their
    // first part up to the dot. That is why "Riskless" remains free.
    for (const char* reserved : {"RISK.max", "risk.x", "Update.Channel", "VERSION", "positions",
                                 "DEALS_BACKFILL", "Backup.Keep"})
        EXPECT_TRUE(is_reserved_row_name(reserved)) << reserved;
    EXPECT_FALSE(is_reserved_row_name("Riskless"));
    EXPECT_TRUE(is_secret_key("exchange.kucoin.apikey"));
    EXPECT_FALSE(is_secret_key("Backup.Keep"));
}

// Z lines name a zone and L lines give a target followed by its alias, of which the alias is kept.
// Rule and comment lines are passed over, and zones come out sorted.
TEST(TimeZones, ZoneListReadsZonesAndLinks) {
    const auto list = parse_zone_list(
        "# version\nZ Europe/Riga 1:36:34 - LMT 1880\nR X 1 2 - "
        "Jan 1 0 0 -\nL Etc/UTC UTC\nZ America/New_York -4:56:2\n");
    EXPECT_EQ(list.zones, (std::vector<std::string>{"America/New_York", "Europe/Riga"}));
    EXPECT_EQ(list.links, (std::vector<std::string>{"UTC"}));
}

// Names are accepted in any case, and Windows names are translated. The expected Europe/Kiev is
// the older spelling of that zone. Text that looks like a file path must not resolve, because zone
// names are also paths within the zone database.
TEST(TimeZones, HostZonesResolveByCaseAndWindowsNames) {
    if (!is_host_zone("Europe/Riga")) GTEST_SKIP() << "no zone database on this host";
    EXPECT_EQ(resolve_zone("europe/riga").value_or(""), "Europe/Riga");
    EXPECT_EQ(resolve_zone("FLE Standard Time").value_or(""), "Europe/Kiev");
    EXPECT_EQ(resolve_zone("Tokyo Standard Time").value_or(""), "Asia/Tokyo");
    EXPECT_FALSE(resolve_zone("Mars Standard Time"));
    EXPECT_FALSE(resolve_zone("../etc/passwd"));
}

}  // namespace
}  // namespace brevant::engine::settings
