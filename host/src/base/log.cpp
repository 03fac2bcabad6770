/*
 * Formats log lines and sends them to standard output and, once init has opened one, a rotating
 * file. Both destinations sit behind the mutex of one shared Logger, which write holds for the
 * whole line.
 */
#include "base/log.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/config.hpp"
#include "base/log_file.hpp"

namespace brevant::log {

namespace {

// One owner of the destinations; a mutex keeps lines whole across threads.
struct Logger {
    std::mutex mutex;
    std::unique_ptr<RotatingLogFile> file;
};

// Created on first use, so write works before init has run; the file pointer is then null and is
// skipped.
Logger& logger() {
    static Logger instance;
    return instance;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Debug:
            return "DEBUG";
        case Level::Info:
            return "INFO";
        case Level::Warn:
            return "WARN";
        case Level::Error:
            return "ERROR";
    }
    // Reached only by a value outside the enumerators.
    return "INFO";
}

std::string format_line(const std::tm& t, Level level, std::string_view target,
                        std::string_view message) {
    // std::tm counts years from 1900 and months from 0, so 125 and 0 print as 2025-01.
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", t.tm_year + 1900,
                       t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, level_name(level),
                       target, message);
}

void init(const std::filesystem::path& log_dir) {
    auto file = std::make_unique<RotatingLogFile>(log_dir, std::string(config::kProductName));
    const bool opened = file->open();
    {
        std::lock_guard lock(logger().mutex);
        if (opened) logger().file = std::move(file);
    }
    // Stays outside the locked block: write takes the same non-recursive mutex and would deadlock
    // if init still held it.
    if (!opened)
        write(Level::Warn, target::kLib, "Log file could not be opened in " + log_dir.string());
}

void write(Level level, std::string_view target, std::string_view message) {
    if (level < Level::Info) return;
    try {
        const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
        localtime_r(&now, &local);
        // The line is built before locking, so other threads wait only for the output itself.
        const std::string line = format_line(local, level, target, message);
        std::lock_guard lock(logger().mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        if (logger().file) logger().file->write(line);
    } catch (const std::exception& e) {
        // Logging never takes the host down; the line goes to standard error instead.
        std::fprintf(stderr, "log write failed (%s): %.*s\n", e.what(),
                     static_cast<int>(message.size()), message.data());
    }
}

}  // namespace brevant::log
