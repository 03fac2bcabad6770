/*
 * Checks how the updater decides whether the running program belongs to the system's package
 * manager. The decision table passes the executable, the system root and the package's file list
 * straight to the deciding function, without needing those files on disk. The PackageRoot tests
 * then build a small system tree with a dpkg record, so that links and the reading of the list
 * take part as well.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/package_db.hpp"
#include "update/ownership.hpp"

using namespace brevant;
namespace fs = std::filesystem;

namespace {

// Has the layout of a dpkg file list: one absolute path per line, folders included. The paths stay
// relative to the system root, even when that root is not "/".
constexpr std::string_view kList =
    "/.\n/usr\n/usr/bin\n/usr/bin/brevant-desktop\n/usr/lib\n/usr/lib/brevant\n"
    "/usr/lib/brevant/Brevant\n/usr/lib/brevant/brevant-desktop\n";

}  // namespace

// A program is owned only if its path inside the root is a complete line of the list and lies
// under /usr. With root /srv/r, the program /srv/r/usr/lib/brevant/brevant-desktop is looked up as
// /usr/lib/brevant/brevant-desktop. The .old row starts with a listed path and still must not
// match.
TEST(PackageOwnership, DecisionTable) {
    struct Case {
        std::string name;
        fs::path executable;
        fs::path root;
        // nullopt stands for a package that is not installed, an empty view for a record without
        // paths. Neither makes a program owned.
        std::optional<std::string_view> list;
        bool owned;
    };
    const std::vector<Case> cases = {
        {"listed under /usr", "/usr/lib/brevant/brevant-desktop", "/", kList, true},
        {"listed inside another root", "/srv/r/usr/lib/brevant/brevant-desktop", "/srv/r", kList,
         true},
        {"list without a trailing newline", "/usr/lib/brevant/brevant-desktop", "/",
         std::string_view("/usr/lib/brevant/brevant-desktop"), true},
        {"not listed", "/usr/local/lib/brevant/brevant-desktop", "/", kList, false},
        {"only the start of a listed path", "/usr/lib/brevant/brevant-desktop.old", "/", kList,
         false},
        {"bundle in the user's folder", "/home/ann/.local/brevant-1.0.127/brevant-desktop", "/",
         kList, false},
        {"listed but outside /usr", "/opt/brevant/brevant-desktop", "/",
         std::string_view("/opt/brevant/brevant-desktop\n"), false},
        {"outside the given root", "/usr/lib/brevant/brevant-desktop", "/srv/r", kList, false},
        {"package not installed", "/usr/lib/brevant/brevant-desktop", "/", std::nullopt, false},
        {"empty list", "/usr/lib/brevant/brevant-desktop", "/", std::string_view(""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::owned_by_package_manager(c.executable, c.root, c.list), c.owned)
            << c.name;
}

// A throwaway system root with the package's files and, when asked, its dpkg record.
class PackageRoot : public ::testing::Test {
  protected:
    // Unique for each process and test. The paths below are built from it, so it has to be
    // declared before them.
    fs::path root = fs::temp_directory_path() /
                    fmt::format("brevant-ownership-test-{}-{}", ::getpid(),
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path program = root / "usr/lib/brevant/brevant-desktop";
    fs::path link = root / "usr/bin/brevant-desktop";
    fs::path bundle_program = root / "home/ann/brevant-1.0.127/brevant-desktop";

    void SetUp() override {
        fs::remove_all(root);
        for (const fs::path& p : {program, bundle_program}) {
            fs::create_directories(p.parent_path());
            std::ofstream(p) << "#!/bin/sh\n";
        }
        fs::create_directories(link.parent_path());
        // A relative target resolves from usr/bin and so stays inside the throwaway root; an
        // absolute one would point into the real system.
        fs::create_symlink("../lib/brevant/brevant-desktop", link);
    }
    void TearDown() override { fs::remove_all(root); }

    // Puts the text where dpkg keeps a package's list, below this root. The package name is the
    // file name without its .list ending.
    void write_list(std::string_view text) {
        const fs::path info = root / "var/lib/dpkg/info";
        fs::create_directories(info);
        std::ofstream(info / "brevant-desktop.list") << text;
    }
};

// Uses the real files, so the executable may be given through its link. The list that names only
// the link does not make the program itself owned, and a path with no file behind it is not owned
// either.
TEST_F(PackageRoot, InstallsOnDisk) {
    struct Case {
        std::string name;
        std::optional<std::string_view> list;
        fs::path executable;
        bool owned;
    };
    const std::vector<Case> cases = {
        {"package install run through its link", kList, link, true},
        {"package install run directly", kList, program, true},
        {"program the list does not name", std::string_view("/usr/bin/brevant-desktop\n"), program,
         false},
        {"bundle folder install beside a package", kList, bundle_program, false},
        {"no dpkg files at all", std::nullopt, link, false},
        {"program that does not exist", kList, root / "usr/lib/brevant/missing", false},
    };
    for (const auto& c : cases) {
        // Removes the previous row's record. Without this, the row that has no list would still
        // find one.
        fs::remove_all(root / "var");
        if (c.list) write_list(*c.list);
        EXPECT_EQ(update::install_owned_by_package_manager(c.executable, root), c.owned) << c.name;
    }
}

// The first check has to come before write_list, since it expects no record at all. The last one
// shows that another package's name does not pick up this list.
TEST_F(PackageRoot, FileListIsReadAsWritten) {
    EXPECT_EQ(platform::read_package_file_list(root, "brevant-desktop"), std::nullopt);
    write_list(kList);
    EXPECT_EQ(platform::read_package_file_list(root, "brevant-desktop"), std::string(kList));
    EXPECT_EQ(platform::read_package_file_list(root, "another-package"), std::nullopt);
}

TEST(PackageOwnership, TestProgramIsNotPackageManaged) {
    EXPECT_FALSE(update::running_install_owned_by_package_manager());
}
