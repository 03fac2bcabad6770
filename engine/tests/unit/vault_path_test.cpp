/*
 * Checks that normal_vault_path reduces a full path to one plain spelling, or refuses it with a
 * readable message.
 */
#include "vault/vault_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevant::engine::vault {
namespace {

TEST(VaultPath, NormalFormOfFullPaths) {
    // Repeated slashes collapse, "." and ".." are resolved in the text, and ".." at the root stays
    // at the root.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/me/v.sqlite", "/home/me/v.sqlite"},
        {"/home/me/../me/./v.brvdb", "/home/me/v.brvdb"},
        {"//home///me/v.sqlite", "/home/me/v.sqlite"},
        {"/../../v.sqlite", "/v.sqlite"},
    };
    for (const auto& [given, normal] : cases) {
        auto p = normal_vault_path(given);
        ASSERT_TRUE(p) << given;
        EXPECT_EQ(p->string(), normal) << given;
    }
}

TEST(VaultPath, RefusesWhatCouldNameAnotherFile) {
    // The explicit length 23 keeps the NUL and the 7 bytes after it; without it the string would
    // end at "/tmp/notes.conf". The last path is 8 bytes over the limit.
    const std::string cases[] = {
        "",
        "relative.sqlite",
        std::string("/tmp/notes.conf\0.sqlite", 23),
        "/tmp/a\nb.sqlite",
        "/tmp/a\x7f.sqlite",
        "/tmp/dir/",
        "/tmp/..",
        "/" + std::string(kMaxVaultPathBytes, 'a') + ".sqlite",
    };
    for (const auto& given : cases) {
        auto p = normal_vault_path(given);
        EXPECT_FALSE(p) << given;
        // EXPECT_FALSE does not stop the test, and error() may only be read when there is no
        // value.
        if (!p) {
            EXPECT_TRUE(p.error().ends_with(".")) << p.error();
        }
    }
}

}  // namespace
}  // namespace brevant::engine::vault
