#pragma once
// The engine's one logger: to standard output (which the host reads and keeps) and to a size-capped
// file in the data folder. Start-up protocol lines go through here too, so lines never interleave.
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace brevant::engine::log {

enum class Level { Info, Warn, Error };

std::string_view level_name(Level level);

// "[YYYY-MM-DD][HH:MM:SS][LEVEL][brevant_engine] message" in local time.
std::string format_line(const std::tm& local_time, Level level, std::string_view message);

// Adds `log_dir`/engine.log as a destination (created when missing). Failure only warns.
void init(const std::filesystem::path& log_dir);

// Receives every formatted log line (not the protocol lines); called on the logging thread, so the
// observer must only hand the line over. Pass an empty function to detach.
void set_observer(std::function<void(const std::string& line)> observer);

// Writes a line of the start-up protocol exactly as given, flushed at once.
void protocol_line(std::string_view line);

// Writes one log line. Never throws; a failed write is dropped.
void write(Level level, std::string_view message);

template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
    write(Level::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
    write(Level::Warn, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
    write(Level::Error, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace brevant::engine::log
