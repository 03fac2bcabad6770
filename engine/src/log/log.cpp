/*
 * Formats log lines and sends them to standard output, to the log file once it is open, and to an
 * observer if one is set. One shared Logger holds the file, its byte count and the observer behind
 * a mutex. Lines written before init succeeds skip the file, and protocol lines go to standard
 * output alone.
 */
#include "log/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>

namespace brevant::engine::log {

namespace {

constexpr std::uintmax_t kMaxFileBytes = 5 * 1024 * 1024;
constexpr std::string_view kTarget = "brevant_engine";

struct Logger {
    std::mutex mutex;
    std::filesystem::path file_path;
    std::ofstream file;
    std::uintmax_t file_bytes = 0;
    std::function<void(const std::string&)> observer;
};

// Built on first use, so logging works even before init has run.
Logger& logger() {
    static Logger instance;
    return instance;
}

// Keeps one old file beside the current one; called with the mutex held.
void rotate_if_full(Logger& l) {
    if (!l.file.is_open() || l.file_bytes < kMaxFileBytes) return;
    l.file.close();
    std::error_code ec;
    // The rename replaces an earlier ".1" file, so older lines than those are gone after the next
    // rotation.
    std::filesystem::rename(l.file_path, l.file_path.string() + ".1", ec);
    l.file.open(l.file_path, std::ios::app);
    l.file_bytes = 0;
}

void write_stdout(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Info:
            return "INFO";
        case Level::Warn:
            return "WARN";
        case Level::Error:
            return "ERROR";
    }
    return "INFO";
}

std::string format_line(const std::tm& t, Level level, std::string_view message) {
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026-12.
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", t.tm_year + 1900,
                       t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, level_name(level),
                       kTarget, message);
}

void init(const std::filesystem::path& log_dir) {
    std::error_code ec;
    std::filesystem::create_directories(log_dir, ec);
    const auto path = log_dir / "engine.log";
    bool opened = false;
    {
        // The lock ends with this block because warn takes the same mutex, which is not recursive;
        // calling it inside would deadlock.
        std::lock_guard lock(logger().mutex);
        auto& l = logger();
        l.file_path = path;
        l.file.open(path, std::ios::app);
        opened = l.file.is_open();
        l.file_bytes = opened ? std::filesystem::file_size(path, ec) : 0;
        // On an error file_size returns the largest value, which would trigger a rotation at the
        // next line.
        if (ec) l.file_bytes = 0;
    }
    if (!opened) warn("Log file could not be opened in {}", log_dir.string());
}

void set_observer(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(logger().mutex);
    logger().observer = std::move(observer);
}

void protocol_line(std::string_view line) {
    std::lock_guard lock(logger().mutex);
    write_stdout(line);
}

void write(Level level, std::string_view message) {
    try {
        const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
        localtime_r(&now, &local);
        const std::string line = format_line(local, level, message);
        std::lock_guard lock(logger().mutex);
        auto& l = logger();
        write_stdout(line);
        if (l.file.is_open()) {
            l.file << line << '\n';
            l.file.flush();
            // The extra 1 is the line break. Rotation follows the write, so a line is never split
            // and the file may pass the limit by its last line.
            l.file_bytes += line.size() + 1;
            rotate_if_full(l);
        }
        // Runs with the mutex held, so an observer that logs would deadlock.
        if (l.observer) l.observer(line);
    } catch (...) {
        // Logging never takes the engine down.
    }
}

}  // namespace brevant::engine::log
