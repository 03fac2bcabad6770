#pragma once
// The last lines of a log file, read from its end so a large file is never read whole.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace brevant::engine::logs {

inline constexpr std::size_t kMaxTailBytes = 8 * 1024 * 1024;

// The last `lines` lines of `path` (fewer when the file is shorter, or when they would exceed
// `max_bytes`, in which case the oldest are dropped).
std::expected<std::string, std::string> tail_lines(const std::filesystem::path& path,
                                                   std::size_t lines,
                                                   std::size_t max_bytes = kMaxTailBytes);

}  // namespace brevant::engine::logs
