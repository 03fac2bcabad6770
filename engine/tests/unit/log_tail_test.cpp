/*
 * Checks that tail_lines returns the last lines of a file byte for byte, with an optional limit on
 * the bytes returned. Each test uses one temporary file, which is rewritten whole by write and
 * removed afterwards.
 */
#include "logs/log_tail.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace brevant::engine::logs {
namespace {

class LogTail : public ::testing::Test {
  protected:
    // The process id keeps test processes that run side by side off each other's file.
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("log-tail-" + std::to_string(::getpid()) + ".log");
    void write(const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    void TearDown() override { std::filesystem::remove(file); }
};

TEST_F(LogTail, LastLinesWithAndWithoutAFinalBreak) {
    struct Case {
        const char* text;
        std::size_t lines;
        const char* tail;
    };
    // A final break closes the last line and does not open an empty one, while empty lines in
    // between do count: the last 3 of a, empty, empty, b are "\n\nb\n".
    for (const auto& c :
         {Case{"a\nb\nc\n", 2, "b\nc\n"}, Case{"a\nb\nc", 2, "b\nc"}, Case{"a\nb\n", 5, "a\nb\n"},
          Case{"", 3, ""}, Case{"only", 1, "only"}, Case{"a\n\n\nb\n", 3, "\n\nb\n"}}) {
        write(c.text);
        auto got = tail_lines(file, c.lines);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.tail) << c.text;
    }
}

TEST_F(LogTail, LargeFilesAreReadFromTheEndWithinTheByteLimit) {
    std::string big;
    for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + "\n";
    write(big);
    EXPECT_EQ(*tail_lines(file, 2), "line 199998\nline 199999\n");
    // Past the byte limit the oldest lines go, and no half line is left at the start.
    const auto capped = *tail_lines(file, 100000, 100);
    // The last lines are 12 bytes each with their break, so at most 8 whole ones (96 bytes) fit in
    // 100.
    EXPECT_LE(capped.size(), 100u);
    EXPECT_TRUE(capped.starts_with("line ")) << capped;
    EXPECT_TRUE(capped.ends_with("line 199999\n"));
}

TEST_F(LogTail, AMissingFileIsAnError) {
    EXPECT_FALSE(tail_lines(file.string() + ".none", 10));
}

}  // namespace
}  // namespace brevant::engine::logs
