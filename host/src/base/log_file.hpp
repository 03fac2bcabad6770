#pragma once
// The rotating log file: moved aside as Brevant_YYYY-MM-DD_HH-MM-SS.log before a write that would
// pass the size limit (and at open when it already has that size); the newest few kept.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::log {

inline constexpr std::uintmax_t kMaxLogFileBytes = 5'242'880;
inline constexpr std::size_t kKeptLogFiles = 5;

// "Brevant_2026-12-20_14-03-09.log" for that local time.
std::string rotated_file_name(std::string_view base, const std::tm& local_time);

// True for names that rotation produced for `base` (and so may be pruned).
bool is_rotated_file_name(std::string_view base, std::string_view name);

// The moved-aside names to delete so that `keep` remain: the oldest by name first.
std::vector<std::string> files_to_prune(std::string_view base, std::vector<std::string> names,
                                        std::size_t keep);

class RotatingLogFile {
  public:
    RotatingLogFile(std::filesystem::path dir, std::string base,
                    std::uintmax_t max_bytes = kMaxLogFileBytes, std::size_t keep = kKeptLogFiles);

    // Opens (creating the folder); rotates first when the file already reached the limit.
    bool open();
    // Appends one line (with its line end), rotating first when it would pass the limit.
    void write(std::string_view line);
    std::filesystem::path path() const { return dir_ / (base_ + ".log"); }

  private:
    void rotate();
    void prune();

    std::filesystem::path dir_;
    std::string base_;
    std::uintmax_t max_bytes_;
    std::size_t keep_;
    std::ofstream out_;
    std::uintmax_t size_ = 0;
};

}  // namespace brevant::log
