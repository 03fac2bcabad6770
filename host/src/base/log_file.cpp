/*
 * Appends lines to one live file, moves it aside under a timestamped name when it would outgrow a
 * byte limit, and deletes the oldest moved files. Building, recognising and sorting those names
 * are plain text functions that share one format, so a change to it must reach all of them. open()
 * has to come first, since write() drops lines while the stream is closed. size_ counts the live
 * file's bytes in memory and assumes that nothing else writes to it.
 */
#include "base/log_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace brevant::log {

namespace fs = std::filesystem;

std::string rotated_file_name(std::string_view base, const std::tm& t) {
    return fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", base, t.tm_year + 1900,
                       t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

bool is_rotated_file_name(std::string_view base, std::string_view name) {
    // base + "_YYYY-MM-DD_HH-MM-SS.log"
    static constexpr std::string_view kShape = "_0000-00-00_00-00-00.log";
    if (name.size() != base.size() + kShape.size() || !name.starts_with(base)) return false;
    const std::string_view rest = name.substr(base.size());
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = kShape[i] == '0';
        if (digit ? (rest[i] < '0' || rest[i] > '9') : rest[i] != kShape[i]) return false;
    }
    return true;
}

std::vector<std::string> files_to_prune(std::string_view base, std::vector<std::string> names,
                                        std::size_t keep) {
    std::erase_if(names, [&](const std::string& n) { return !is_rotated_file_name(base, n); });
    // The fields run from year to second and are zero-padded, so text order is time order and the
    // oldest names come first.
    std::sort(names.begin(), names.end());
    if (names.size() <= keep) return {};
    // With 7 names and keep 5, the size becomes 2, leaving the two oldest as the ones to delete.
    names.resize(names.size() - keep);
    return names;
}

RotatingLogFile::RotatingLogFile(fs::path dir, std::string base, std::uintmax_t max_bytes,
                                 std::size_t keep)
    : dir_(std::move(dir)), base_(std::move(base)), max_bytes_(max_bytes), keep_(keep) {}

bool RotatingLogFile::open() {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    const auto existing = fs::file_size(path(), ec);
    // A file that does not exist yet makes file_size fail, which counts as empty.
    size_ = ec ? 0 : existing;
    if (size_ >= max_bytes_) {
        rotate();
        return out_.is_open();
    }
    out_.open(path(), std::ios::binary | std::ios::app);
    return out_.is_open();
}

void RotatingLogFile::write(std::string_view line) {
    if (!out_.is_open()) return;
    // The extra 1 is the line end. With a limit of 100 and 90 bytes written, a line of 9 still
    // fits and one of 10 rotates. An empty file is never rotated, so a line longer than the limit
    // is written whole.
    if (size_ > 0 && size_ + line.size() + 1 > max_bytes_) rotate();
    // rotate() reopens the stream, and that can fail.
    if (!out_.is_open()) return;
    out_ << line << '\n';
    out_.flush();
    size_ += line.size() + 1;
}

void RotatingLogFile::rotate() {
    out_.close();
    std::error_code ec;
    // Two rotations within one second must not overwrite each other's file: take the next second.
    auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    fs::path target;
    for (int i = 0; i < 3600; ++i, ++when) {
        std::tm local{};
        localtime_r(&when, &local);
        target = dir_ / rotated_file_name(base_, local);
        if (!fs::exists(target, ec)) break;
    }
    fs::rename(path(), target, ec);
    prune();
    out_.open(path(), std::ios::binary | std::ios::trunc);
    size_ = 0;
}

void RotatingLogFile::prune() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec)) names.push_back(e.path().filename());
    for (const auto& n : files_to_prune(base_, std::move(names), keep_)) fs::remove(dir_ / n, ec);
}

}  // namespace brevant::log
