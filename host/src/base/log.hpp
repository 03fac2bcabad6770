#pragma once
// The host's one logger: Info and above, to standard output and to the rotating log file.
// Every line is "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message" in local time.
#include <fmt/format.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevant::log {

enum class Level { Debug, Info, Warn, Error };

// Module paths written in the target bracket.
namespace target {
inline constexpr std::string_view kLib = "brevant_desktop_lib";
inline constexpr std::string_view kCommands = "brevant_desktop_lib::commands";
inline constexpr std::string_view kSupervisor = "brevant_desktop_lib::supervisor";
inline constexpr std::string_view kHealth = "brevant_desktop_lib::health";
inline constexpr std::string_view kReclaim = "brevant_desktop_lib::reclaim";
inline constexpr std::string_view kProcess = "brevant_desktop_lib::process";
inline constexpr std::string_view kLedger = "brevant_desktop_lib::ledger";
inline constexpr std::string_view kVault = "brevant_desktop_lib::vault";
inline constexpr std::string_view kUpdater = "brevant_desktop_lib::updater";
}  // namespace target

std::string_view level_name(Level level);

// The exact line the logger writes, without the line end.
std::string format_line(const std::tm& local_time, Level level, std::string_view target,
                        std::string_view message);

// Starts logging to standard output and to `log_dir`/Brevant.log. Before this is called (and when
// the file cannot be opened) lines go to standard output only.
void init(const std::filesystem::path& log_dir);

// Writes one line when `level` is Info or above. Never throws; a failed write is dropped.
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace brevant::log
