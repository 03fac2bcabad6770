/*
 * Checks which file a request path maps to under a web root, and pins the exact text of the
 * content security policy. The fixture builds a real directory tree, with one file beside the root
 * and a symlink to it inside, and removes it after each test. The tests pass request paths to
 * resolve_asset and compare the answers with paths built from the same root.
 */
#include "web/static_site.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace brevant::engine::web {
namespace {

class StaticFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ =
            std::filesystem::temp_directory_path() / ("brevant-site-" + std::to_string(::getpid()));
        std::filesystem::remove_all(base_);
        root_ = base_ / "browser";
        std::filesystem::create_directories(root_ / "assets");
        std::ofstream(root_ / "index.html") << "<html>";
        std::ofstream(root_ / "main.js") << "x";
        std::ofstream(root_ / "assets" / "logo.png") << "p";
        std::ofstream(base_ / "secret.txt") << "s";
        std::filesystem::create_symlink(base_ / "secret.txt", root_ / "link.txt");
        // Expected paths are compared exactly, so symlinks in the temporary directory's own path
        // must be resolved first. canonical needs an existing path, so this comes after the tree
        // is created.
        root_ = std::filesystem::canonical(root_);
    }
    void TearDown() override { std::filesystem::remove_all(base_); }
    std::filesystem::path base_, root_;
};

TEST_F(StaticFiles, ServesFilesAndFallsBackToTheIndexForRoutes) {
    EXPECT_EQ(resolve_asset(root_, "/"), root_ / "index.html");
    EXPECT_EQ(resolve_asset(root_, "/main.js"), root_ / "main.js");
    EXPECT_EQ(resolve_asset(root_, "/assets/logo.png"), root_ / "assets" / "logo.png");
    // An unknown path without an extension and an existing directory both get the index, while the
    // unknown /missing.js gets nothing.
    EXPECT_EQ(resolve_asset(root_, "/config/wallets"), root_ / "index.html");
    EXPECT_EQ(resolve_asset(root_, "/assets"), root_ / "index.html");
    EXPECT_FALSE(resolve_asset(root_, "/missing.js"));
}

TEST_F(StaticFiles, NeverLeavesTheRoot) {
    // Here each path only has to miss the outside file; two of them must also give no result
    // below.
    for (const char* bad : {"/../secret.txt", "/assets/../../secret.txt", "/./main.js",
                            "/a\\..\\secret.txt", "/link.txt"})
        EXPECT_NE(resolve_asset(root_, bad), std::optional(base_ / "secret.txt")) << bad;
    EXPECT_FALSE(resolve_asset(root_, "/../secret.txt"));
    EXPECT_FALSE(resolve_asset(root_, "/link.txt"));
}

TEST(ContentPolicy, IsTheHostsPolicy) {
    EXPECT_EQ(content_security_policy(),
              "default-src 'self' brevant://app; script-src 'self' 'unsafe-eval' 'unsafe-inline'; "
              "style-src 'self' "
              "'unsafe-inline' https: data:; font-src 'self' https: data:; img-src 'self' https: "
              "data: blob:; "
              "connect-src 'self' brevant://app http://127.0.0.1:2020 ws://127.0.0.1:2020 "
              "ws://127.0.0.1:2021 "
              "http://localhost:8100 http://localhost:2020");
}

}  // namespace
}  // namespace brevant::engine::web
