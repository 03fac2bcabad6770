/*
 * Runs install_bundle on real tar.gz bundles inside a throwaway folder and looks at the disk
 * afterwards. The fixture builds a release folder, packs it with the tar program and lays out an
 * existing install, either as a link to a versioned folder or as a plain folder. The tests then
 * check where the link points, which versions remain, and that a refused bundle leaves the install
 * as it was. The marker text "old" or "new" in the files tells which release is being read.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "test_files.hpp"
#include "update/install.hpp"

namespace fs = std::filesystem;
using namespace brevant::update;

namespace {

// Creates missing parent folders first. The temporary stream is closed at the end of its
// statement, so the content is on disk before the permissions change.
void write_text(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable)
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A set makes the comparison independent of the order in which the directory is listed. A link
// counts under its own name, not its target's.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Bundles made by the tar program, in the formats it writes.
class InstallFixture : public ::testing::Test {
  protected:
    // The process id and the test name keep test processes that run at the same time out of each
    // other's folders.
    fs::path dir = fs::temp_directory_path() /
                   fmt::format("brevant-install-test-{}-{}", ::getpid(),
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path root = dir / "apps";
    // 217 characters, more than the 100 that a plain tar name field holds. Each format therefore
    // has to use its own way of storing long names, and the slashes let ustar split the path into
    // prefix and name.
    std::string long_path =
        std::string(60, 'r') + "/" + std::string(70, 's') + "/" + std::string(80, 't') + ".json";

    // Clears what a run that never reached TearDown may have left under the same name.
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The marker goes into both the desktop program and the deeply nested file, so a test can tell
    // the releases apart at either place.
    fs::path release_folder(const std::string& name, const std::string& marker) {
        const fs::path folder = dir / name;
        write_text(folder / "brevant-desktop", "#!/bin/sh\n# " + marker + "\n", true);
        write_text(folder / "Brevant", "#!/bin/sh\n", true);
        write_text(folder / "resources" / long_path, marker);
        return folder;
    }
    // Packs the folder's content with "." as the starting point, so the entries have no release
    // folder above them. The archive is returned as bytes in memory, and a later call may
    // overwrite the file.
    std::vector<std::uint8_t> bundle(const fs::path& folder, const std::string& format) {
        const fs::path out = dir / ("bundle-" + format + ".tar.gz");
        const std::string command = fmt::format("tar -C '{}' --format={} -czf '{}' . 2>/dev/null",
                                                folder.string(), format, out.string());
        // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function that returns
        // void.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::string text = read_text(out);
        return {text.begin(), text.end()};
    }
    // Lays out an install as the tests expect it after an update: a versioned folder and a link
    // called brevant beside it. The target is relative, so it resolves within root.
    void linked_install(const std::string& version) {
        const fs::path current = root / ("brevant-" + version);
        fs::copy(release_folder("old", "old"), current, fs::copy_options::recursive);
        fs::create_directory_symlink("brevant-" + version, root / "brevant");
    }
};

}  // namespace

TEST_F(InstallFixture, SwapsTheLinkToTheNewVersionInEveryTarFormat) {
    for (const std::string format : {"gnu", "pax", "ustar", "posix"}) {
        SCOPED_TRACE(format);
        // Each format starts from an install of 1.0.127 alone; otherwise the previous round's link
        // and new folder would still be there.
        fs::remove_all(root);
        fs::create_directories(root);
        linked_install("1.0.127");
        auto installed = install_bundle(bundle(release_folder("new", "new"), format),
                                        root / "brevant", "1.0.128", "1.0.127");
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(*installed, root / "brevant" / "brevant-desktop");
        EXPECT_EQ(fs::read_symlink(root / "brevant"), "brevant-1.0.128");
        // Reading through the link proves that it leads to the new release's files, not just that
        // its text is right.
        EXPECT_NE(read_text(root / "brevant" / "brevant-desktop").find("new"), std::string::npos);
        EXPECT_EQ(read_text(root / "brevant" / "resources" / long_path), "new");
        EXPECT_EQ(::access((root / "brevant" / "Brevant").c_str(), X_OK), 0);
        EXPECT_EQ(read_text(root / "brevant-1.0.127" / "resources" / long_path), "old");
        EXPECT_EQ(names_in(root),
                  (std::set<std::string>{"brevant", "brevant-1.0.127", "brevant-1.0.128"}));
        // Other users need the execute bit on the version folder to enter it, so it must not stay
        // private to the installing user.
        const auto perms = fs::status(root / "brevant-1.0.128").permissions();
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
    }
}

// Here brevant is a real folder. Its files must end up in brevant-1.0.127, a name that comes from
// the current version passed as the last argument.
TEST_F(InstallFixture, TurnsAPlainFolderIntoALinkAndKeepsTheOldFiles) {
    fs::copy(release_folder("old", "old"), root / "brevant", fs::copy_options::recursive);
    auto installed = install_bundle(bundle(release_folder("new", "new"), "gnu"), root / "brevant",
                                    "1.0.128", "1.0.127");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(fs::read_symlink(root / "brevant"), "brevant-1.0.128");
    EXPECT_EQ(read_text(root / "brevant-1.0.127" / "resources" / long_path), "old");
    EXPECT_EQ(names_in(root),
              (std::set<std::string>{"brevant", "brevant-1.0.127", "brevant-1.0.128"}));
}

// The unrelated version 1.0.120 has to go, and the stale 1.0.128 folder must be replaced rather
// than merged with the new files.
TEST_F(InstallFixture, KeepsOnlyTheNewAndThePreviousVersion) {
    linked_install("1.0.127");
    fs::create_directories(root / "brevant-1.0.120");
    fs::create_directories(root / "brevant-notes");  // not a version of ours: left alone
    fs::create_directories(root / "brevant-1.0.128" / "leftover");  // an earlier attempt's folder
    auto installed = install_bundle(bundle(release_folder("new", "new"), "gnu"), root / "brevant",
                                    "1.0.128", "1.0.127");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(names_in(root), (std::set<std::string>{"brevant", "brevant-1.0.127",
                                                     "brevant-1.0.128", "brevant-notes"}));
    EXPECT_FALSE(fs::exists(root / "brevant-1.0.128" / "leftover"));
}

TEST_F(InstallFixture, RefusesWhatIsNotAnInstallAndLeavesEverything) {
    linked_install("1.0.127");
    // The good bundle is already in memory when the engine is removed from its source folder, so
    // the second bundle differs from it only by that missing program.
    const auto good = bundle(release_folder("new", "new"), "gnu");
    fs::remove(dir / "new" / "Brevant");
    const auto no_engine = bundle(dir / "new", "gnu");
    const std::vector<std::uint8_t> not_gzip = {'h', 'e', 'l', 'l', 'o'};
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);

    // The reason is compared as a prefix, because some messages go on with details that the table
    // leaves out.
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bundle;
        fs::path folder;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"not gzip", not_gzip, root / "brevant",
         "The update package is not a Linux bundle (the package is not"},
        {"truncated", truncated, root / "brevant", "The update package is not a Linux bundle ("},
        {"no engine", no_engine, root / "brevant",
         "The update package is not a Linux bundle (it holds no program Brevant)"},
        {"missing folder", good, root / "nowhere", "The install folder"},
        {"unknown folder", good, fs::path(),
         "The install folder of the running program is unknown"},
    };
    // Taken once before the loop: no refused case may add or remove an entry, so the same snapshot
    // holds for every row.
    const auto before = names_in(root);
    for (const auto& c : cases) {
        auto installed = install_bundle(c.bundle, c.folder, "1.0.128", "1.0.127");
        ASSERT_FALSE(installed) << c.name;
        EXPECT_TRUE(installed.error().starts_with(c.reason)) << c.name << ": " << installed.error();
        EXPECT_EQ(names_in(root), before) << c.name;
        EXPECT_EQ(fs::read_symlink(root / "brevant"), "brevant-1.0.127") << c.name;
    }
}

TEST_F(InstallFixture, FindsTheLinkOfTheRunningInstall) {
    // The test binary is not installed through a link: its own folder is the install folder.
    EXPECT_EQ(running_install_folder(), fs::canonical("/proc/self/exe").parent_path());
}
