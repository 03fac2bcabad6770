/*
 * Tests the rules for taking back a port from an engine left running: the sidecar.lock file that
 * remembers a pid, the decision whether a port holder is ours, and the path of the engine beside
 * the host. The file tests work on real files in a TempDir, because links, missing folders and
 * blocked paths are what they are about. Lock handling is forgiving throughout: an unreadable lock
 * is no lock, and a failed write is only logged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.hpp"
#include "engine_link/reclaim.hpp"

namespace fs = std::filesystem;
using namespace brevant;

namespace {

// Create one inside a test body only: the name comes from current_test_info(), which is null
// outside a running test. Pid and test name keep parallel runs apart. The path is set before the
// constructor body runs, which then clears what an earlier run with the same pid may have left.
struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("brevant-reclaim-test-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Reads raw bytes, so a stray newline in the lock file would fail the comparison. A missing file
// reads as empty text.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// The limits are those of 32 bits: 4294967295 is the largest value taken and 4294967296 is
// refused, not wrapped. "0" parses as 0, which differs from no value. One plus sign is allowed,
// but not two and not one by itself.
TEST(SidecarLockText, DecimalPidWithOptionalPlusAndSurroundingSpace) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"123", 123},
        {" 123\n", 123},
        {"123\r\n", 123},
        {"+123", 123},
        {"0", 0},
        {"4294967295", 4294967295u},
        {"-5", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
        {"4294967296", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"1 2", std::nullopt},
        {"pid 123", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(reclaim::parse_lock_text(text), expected) << '"' << text << '"';
    }
}

TEST(SidecarLockFile, WrittenAsBareDigitsReadBackAndCleared) {
    TempDir dir;
    const fs::path nested = dir.path / "a" / "Brevant";
    // Neither "a" nor "a/Brevant" exists yet; the write creates both.
    write_lock(nested, 4242);
    EXPECT_EQ(file_text(nested / "sidecar.lock"), "4242");
    EXPECT_EQ(read_lock(nested), 4242u);

    write_lock(nested, 7);  // replaces, never appends
    EXPECT_EQ(file_text(nested / "sidecar.lock"), "7");

    clear_lock(nested);
    EXPECT_FALSE(fs::exists(nested / "sidecar.lock"));
    EXPECT_FALSE(read_lock(nested));
    clear_lock(nested);  // a missing file is fine
    // Clearing in a folder that does not exist must not create it either.
    clear_lock(dir.path / "missing");
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(SidecarLockFile, AFailedWriteIsAWarningOnly) {
    TempDir dir;
    // The inner folder keeps "sidecar.lock" from being empty, so a plain remove could not clear
    // the way for the file.
    fs::create_directories(dir.path / "sidecar.lock" / "inside");  // a folder where the file goes
    testing::internal::CaptureStdout();
    write_lock(dir.path, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find("[WARN][brevant_desktop_lib::reclaim] [Reclaim] Cannot write sidecar lock: Is "
                 "a directory\n"),
        std::string::npos)
        << out;
    EXPECT_FALSE(read_lock(dir.path));
}

// Two separate grounds make a holder ours. Its path leads to the engine file, whoever owns it, or
// it runs as our user under a name like the product's. "brevant-old" passes on the second ground
// without any path. Rows that leave out same_user rely on it being false.
TEST(ReclaimOwnership, SameEngineFileOrSameUserWithProductName) {
    TempDir dir;
    const fs::path engine = dir.path / "Brevant";
    std::ofstream(engine) << "engine";
    // The link's own path differs from the engine's, so the second row matches only if links are
    // resolved before comparing.
    fs::create_symlink(engine, dir.path / "link-to-engine");
    const std::optional<fs::path> engine_path = engine;

    struct Case {
        const char* label;
        process::ProcessInfo holder;
        std::optional<fs::path> engine;
        bool ours;
    };
    const Case cases[] = {
        {"engine file, other user",
         {.name = "x", .executable_path = engine.string(), .pid = 1, .same_user = false},
         engine_path,
         true},
        {"engine through a link",
         {.name = "x", .executable_path = (dir.path / "link-to-engine").string(), .pid = 1},
         engine_path,
         true},
        {"same user, product name",
         {.name = "brevant-old", .pid = 1, .same_user = true},
         std::nullopt,
         true},
        {"same user, other name",
         {.name = "python3", .pid = 1, .same_user = true},
         engine_path,
         false},
        {"product name, other user and path",
         {.name = "Brevant", .executable_path = "/other/Brevant", .pid = 1, .same_user = false},
         engine_path,
         false},
        {"product name, no engine known",
         {.name = "Brevant", .executable_path = engine.string(), .pid = 1},
         std::nullopt,
         false},
        {"unresolvable paths compared as written",
         {.name = "x", .executable_path = "/gone/Brevant", .pid = 1},
         fs::path("/gone/Brevant"),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(reclaim::is_ours(c.holder, c.engine), c.ours) << c.label;
}

TEST(ReclaimEnginePath, BesideTheHostOnlyWhenBothAreFound) {
    TempDir dir;
    const fs::path host = dir.path / "brevant-desktop";
    // The engine file does not exist yet. The host file is never created in this test, so only the
    // engine has to be there.
    EXPECT_EQ(reclaim::engine_program_path(host), std::nullopt);
    std::ofstream(dir.path / "Brevant") << "engine";
    EXPECT_EQ(reclaim::engine_program_path(host), dir.path / "Brevant");
    // A host that cannot find itself has no engine path, not one in the working folder.
    EXPECT_EQ(reclaim::engine_program_path(std::unexpected(std::string("gone"))), std::nullopt);
    // A bare file name has an empty parent path; joining the engine name to it would give a
    // relative path, looked up in the working folder.
    EXPECT_EQ(reclaim::engine_program_path(fs::path("brevant-desktop")), std::nullopt);
}

TEST(ReclaimDurations, CompactForm) {
    // Also pins the limit itself at six seconds. Spans under a second are shown in milliseconds.
    EXPECT_EQ(text::compact_duration(kReclaimFreeLimit), "6s");
    EXPECT_EQ(text::compact_duration(std::chrono::milliseconds(400)), "400ms");
}
