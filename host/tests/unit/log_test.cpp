/*
 * Checks the log line format and the rotation of log files. Formatting, naming and pruning are
 * tested as plain functions on fixed times and names, while RotatingLogFile is run on real files
 * in a temporary directory. Small byte limits make each rotation predictable, and the tests then
 * look at file sizes and the number of rotated files.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/log_file.hpp"

namespace fs = std::filesystem;
using namespace brevant::log;

namespace {

// std::tm counts years from 1900 and months from 0, so 2026, 3 becomes 126, 2. The remaining
// fields stay zero.
std::tm tm_of(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

// The process id and test name keep parallel runs apart. Create it only inside a running test,
// since current_test_info is null elsewhere, and before the log file, so that the file object is
// destroyed first.
struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("brevant-log-test-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// The live Brevant.log does not match the rotated pattern and is not counted.
std::size_t count_rotated(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += is_rotated_file_name("Brevant", e.path().filename().string());
    return n;
}

}  // namespace

TEST(LogLine, HasBracketedDateTimeLevelTargetThenMessage) {
    EXPECT_EQ(
        format_line(tm_of(2026, 3, 7, 9, 5, 2), Level::Info, target::kVault,
                    "[Vault] Pending vault file: /home/a/b.brvdb"),
        "[2026-03-07][09:05:02][INFO][brevant_desktop_lib::vault] [Vault] Pending vault file: "
        "/home/a/b.brvdb");
    EXPECT_EQ(format_line(tm_of(2026, 12, 31, 23, 59, 59), Level::Error, target::kSupervisor, "x"),
              "[2026-12-31][23:59:59][ERROR][brevant_desktop_lib::supervisor] x");
    EXPECT_EQ(level_name(Level::Warn), "WARN");
}

TEST(LogRotation, NamesAndPruning) {
    EXPECT_EQ(rotated_file_name("Brevant", tm_of(2026, 1, 2, 3, 4, 5)),
              "Brevant_2026-01-02_03-04-05.log");
    EXPECT_TRUE(is_rotated_file_name("Brevant", "Brevant_2026-01-02_03-04-05.log"));
    for (const char* other : {"Brevant.log", "Brevant_2026-01-02.log",
                              "Other_2026-01-02_03-04-05.log", "Brevant_2026-01-02_03-04-0x.log"}) {
        EXPECT_FALSE(is_rotated_file_name("Brevant", other)) << other;
    }
    const std::vector<std::string> names = {"Brevant_2026-01-06_00-00-00.log",
                                            "Brevant_2026-01-01_00-00-00.log",
                                            "Brevant.log",
                                            "Brevant_2026-01-03_00-00-00.log",
                                            "Brevant_2026-01-02_00-00-00.log",
                                            "Brevant_2026-01-05_00-00-00.log",
                                            "Brevant_2026-01-04_00-00-00.log",
                                            "notes.txt"};
    // Six names are rotated files and five are kept, so only the oldest goes, whatever the list
    // order. Brevant.log and notes.txt neither count towards the five nor get removed.
    EXPECT_EQ(files_to_prune("Brevant", names, 5),
              (std::vector<std::string>{"Brevant_2026-01-01_00-00-00.log"}));
    EXPECT_TRUE(files_to_prune("Brevant", {"Brevant_2026-01-01_00-00-00.log"}, 5).empty());
}

TEST(LogRotation, RotatesBeforeAWriteThatWouldPassTheLimit) {
    TempDir dir;
    RotatingLogFile file(dir.path, "Brevant", /*max_bytes=*/100, /*keep=*/5);
    ASSERT_TRUE(file.open());
    const std::string line(49, 'a');  // 50 bytes with the line end
    file.write(line);
    file.write(line);  // exactly 100: still fits
    EXPECT_EQ(fs::file_size(file.path()), 100u);
    EXPECT_EQ(count_rotated(dir.path), 0u);
    file.write("b");  // would make 102
    EXPECT_EQ(count_rotated(dir.path), 1u);
    // The new file holds only "b" and its line end; the full one was moved away before the write.
    EXPECT_EQ(fs::file_size(file.path()), 2u);
}

TEST(LogRotation, RotatesAtOpenWhenAlreadyFullAndKeepsFiveNewest) {
    TempDir dir;
    // Six old files and the full log rotated at open make seven. Keeping five removes the two
    // oldest, 1 and 2 January.
    for (int i = 1; i <= 6; ++i) {
        std::ofstream(dir.path / rotated_file_name("Brevant", tm_of(2020, 1, i, 0, 0, 0))) << "old";
    }
    std::ofstream(dir.path / "Brevant.log") << std::string(100, 'x');
    RotatingLogFile file(dir.path, "Brevant", 100, 5);
    ASSERT_TRUE(file.open());
    EXPECT_EQ(fs::file_size(file.path()), 0u);
    EXPECT_EQ(count_rotated(dir.path), 5u);
    EXPECT_FALSE(fs::exists(dir.path / "Brevant_2020-01-01_00-00-00.log"));
    EXPECT_FALSE(fs::exists(dir.path / "Brevant_2020-01-02_00-00-00.log"));
}

TEST(LogRotation, TwoRotationsInOneSecondKeepBothFiles) {
    TempDir dir;
    RotatingLogFile file(dir.path, "Brevant", 10, 5);
    ASSERT_TRUE(file.open());
    // Each write is 10 bytes with its line end and fills the file, so the second and third each
    // rotate first. Names resolve only to the second, so a clash must yield another valid name
    // instead of overwriting.
    for (int i = 0; i < 3; ++i) file.write("123456789");
    EXPECT_EQ(count_rotated(dir.path), 2u);
}
