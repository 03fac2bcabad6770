// Building the engine command: the program beside the host, the folders and the environment,
// and the texts the user sees when one of them is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "engine_link/launch.hpp"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// Gives each test a fresh folder with an "app" folder that holds the engine file. The host program
// is not created, because only its path is used to find the engine beside it.
class EngineLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(root_);
        fs::create_directories(root_ / "app");
        std::ofstream(root_ / "app" / "Brevant") << "engine";
    }
    void TearDown() override { fs::remove_all(root_); }

    // For the table cases the test name contains a slash, as in SaysWhy/ProgramMissing, so this
    // path is two levels deep and create_directories has to make both.
    fs::path root_ = fs::temp_directory_path() /
                     ("brevant-launch-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(EngineLaunch, RunsBrevantBesideTheHostInTheDataFolder) {
    // Neither "share" nor "Brevant" below it exists before the call.
    const fs::path data = root_ / "share" / "Brevant";
    const auto command = build_engine_command({root_ / "app" / "brevant-desktop", data, {}});
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(command->program, root_ / "app" / "Brevant");
    EXPECT_EQ(command->working_dir, data);
    EXPECT_TRUE(fs::is_directory(data)) << "created with its parents";
    // Compared as a whole list, so order counts and an extra variable fails the test. The
    // resources folder does not exist here; its path is passed on all the same.
    const std::vector<std::pair<std::string, std::string>> env{
        {"ASPNETCORE_ENVIRONMENT", "Desktop"},
        {"BREVANT_DATA_DIR", data.string()},
        {"BREVANT_RESOURCE_DIR", (root_ / "app" / "resources").string()},
    };
    EXPECT_EQ(command->env, env);
}

// Paths and expected text are functions of the root because the table is built before any fixture
// exists, when the temporary folder is not known yet.
struct LaunchFailure {
    const char* name;
    std::function<LaunchPaths(const fs::path& root)> paths;
    std::function<std::string(const fs::path& root)> error_prefix;
    // Test names show the case's name rather than its bytes.
    friend void PrintTo(const LaunchFailure& c, std::ostream* os) { *os << c.name; }
};

class EngineLaunchFailures : public EngineLaunch,
                             public ::testing::WithParamInterface<LaunchFailure> {};

TEST_P(EngineLaunchFailures, SaysWhy) {
    const auto command = build_engine_command(GetParam().paths(root_));
    // Must stop the test here: error() may be read only when there is no value.
    ASSERT_FALSE(command);
    // Only the start is compared, since some messages end in a reason worded by the system.
    EXPECT_THAT(command.error(), StartsWith(GetParam().error_prefix(root_)));
}

// The last argument names each case after its name field, so those names must be unique and use
// characters that are allowed in test names.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineLaunchFailures,
    ::testing::Values(
        LaunchFailure{"ProgramMissing",
                      [](const fs::path& r) {
                          // "elsewhere" is never created, so there is no engine beside the host.
                          return LaunchPaths{r / "elsewhere" / "brevant-desktop", r / "data", {}};
                      },
                      [](const fs::path& r) {
                          return "Sidecar binary not found at " +
                                 (r / "elsewhere" / "Brevant").string();
                      }},
        LaunchFailure{"ExecutableUnknown",
                      [](const fs::path& r) {
                          // The reason the host path is unknown must reach the user behind the
                          // fixed text.
                          return LaunchPaths{std::unexpected("No such file"), r / "data", {}};
                      },
                      [](const fs::path&) {
                          return std::string("Cannot locate the app executable: No such file");
                      }},
        LaunchFailure{
            "ExecutableWithoutFolder",
            [](const fs::path& r) {
                // The bare name has an empty parent path, which must not be taken for the working
                // folder.
                return LaunchPaths{fs::path("brevant-desktop"), r / "data", {}};
            },
            [](const fs::path&) { return std::string("App executable has no parent directory"); }},
        LaunchFailure{"DataFolderBlockedByAFile",
                      [](const fs::path& r) {
                          // app/Brevant is the engine file from SetUp. The engine is therefore
                          // found, and the failure comes from trying to make a folder below a
                          // file.
                          return LaunchPaths{
                              r / "app" / "brevant-desktop", r / "app" / "Brevant" / "data", {}};
                      },
                      [](const fs::path& r) {
                          return "cannot create data dir " +
                                 (r / "app" / "Brevant" / "data").string() + ": ";
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevant
