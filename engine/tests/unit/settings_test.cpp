/*
 * Exercises load_settings, which turns command-line arguments and environment variables into
 * EngineSettings or gives an error text. The tests go through load, which answers variable lookups
 * from a map, so a test spells out the variables it needs. They cover values taken from the
 * environment, the defaults used without them, options beating variables, the vault path derived
 * from the data folder, and input that must be refused.
 */
#include "contract/settings.hpp"

#include <gtest/gtest.h>

#include <map>

namespace brevant::engine {
namespace {

std::expected<EngineSettings, std::string> load(std::vector<std::string_view> args,
                                                std::map<std::string, std::string> env) {
    // The lookup holds env by reference and env ends with this call, so the lookup is usable only
    // while load_settings runs.
    return load_settings(
        args,
        [&](std::string_view name) -> std::optional<std::string> {
            auto it = env.find(std::string(name));
            // An absent name gives nullopt, which keeps an unset variable apart from one set to
            // empty text.
            return it == env.end() ? std::nullopt : std::optional(it->second);
        },
        "/src/web/dist/browser");
}

TEST(Settings, ReadsTheHostsEnvironment) {
    auto s = load({}, {{"BREVANT_DATA_DIR", "/data"},
                       {"BREVANT_RESOURCE_DIR", "/res"},
                       {"BREVANT_PARENT_PID", "42"},
                       {"ASPNETCORE_ENVIRONMENT", "Desktop"}});
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->data_dir, "/data");
    EXPECT_EQ(s->resource_dir, "/res");
    EXPECT_EQ(s->parent_pid, 42);
    EXPECT_EQ(s->environment, "Desktop");
    EXPECT_TRUE(s->allows_dev_origin());
    // Neither an option nor BREVANT_WEB_ROOT is given here, so the fallback passed by load is
    // used.
    EXPECT_EQ(s->web_root, "/src/web/dist/browser");
    EXPECT_EQ(s->hub_heartbeat, kDefaultHubHeartbeat);
}

TEST(Settings, DefaultsWithoutTheHost) {
    auto s = load({}, {{"HOME", "/home/u"}});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data_dir, "/home/u/.local/share/Brevant");
    EXPECT_FALSE(s->parent_pid);
    EXPECT_EQ(s->environment, "Production");
    EXPECT_FALSE(s->allows_dev_origin());
}

TEST(Settings, WebRootFromOptionBeatsEnvironment) {
    EXPECT_EQ(load({"--web-root", "/a"}, {{"BREVANT_WEB_ROOT", "/b"}})->web_root, "/a");
    EXPECT_EQ(load({"--web-root=/c"}, {})->web_root, "/c");
    EXPECT_EQ(load({}, {{"BREVANT_WEB_ROOT", "/b"}})->web_root, "/b");
}

TEST(Settings, WebModeVaultDefaultsToTheDataFolder) {
    auto s = load({}, {{"BREVANT_DATA_DIR", "/d"}});
    EXPECT_TRUE(s->web_mode());
    EXPECT_EQ(s->web_vault(), "/d/vaults/brevant.sqlite");
    EXPECT_EQ(s->vault_dir(), "/d/vaults");
    // Desktop switches web mode off, yet --vault still decides web_vault, and vault_dir follows
    // that file's parent.
    auto chosen = load({"--vault", "/v/home.sqlite"}, {{"ASPNETCORE_ENVIRONMENT", "Desktop"}});
    EXPECT_FALSE(chosen->web_mode());
    EXPECT_EQ(chosen->web_vault(), "/v/home.sqlite");
    EXPECT_EQ(chosen->vault_dir(), "/v");
    // The path is normalised: /w/.. cancels out, which leaves /x/a.brvdb.
    EXPECT_EQ(load({"--vault=/w/../x/a.brvdb"}, {})->web_vault(), "/x/a.brvdb");
}

TEST(Settings, RefusesBadInput) {
    // A missing value, an empty value and an option the loader does not take are errors, not
    // ignored.
    EXPECT_FALSE(load({"--vault"}, {}));
    EXPECT_FALSE(load({"--vault="}, {}));
    EXPECT_FALSE(load({"--web-root"}, {}));
    EXPECT_FALSE(load({"--port=1"}, {}));
    EXPECT_FALSE(load({}, {{"BREVANT_PARENT_PID", "abc"}}));
    EXPECT_FALSE(load({}, {{"BREVANT_PARENT_PID", "-3"}}));
    EXPECT_FALSE(load({}, {{"BREVANT_HUB_HEARTBEAT_MS", "0"}}));
}

}  // namespace
}  // namespace brevant::engine
