#pragma once
// Port reclaim and the sidecar lock file: before a start, stale engines of ours that hold port
// 2020 (or that the previous host recorded in sidecar.lock) are ended, every other program is left
// alone, and the port is given a short while to become free.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine_link/process_tree.hpp"

namespace brevant {

inline constexpr std::string_view kLockFileName = "sidecar.lock";

// The port-free check: each connection attempt's limit, the whole check's limit, the pause.
inline constexpr std::chrono::milliseconds kReclaimConnectTimeout{300};
inline constexpr std::chrono::milliseconds kReclaimFreeLimit{6000};
inline constexpr std::chrono::milliseconds kReclaimFreePoll{200};

struct ReclaimSettings {
    std::uint16_t port = process::kEnginePort;
    std::filesystem::path lock_dir;                    // where sidecar.lock lives
    std::optional<std::filesystem::path> engine_path;  // our engine program, when it exists
    std::chrono::milliseconds connect_timeout = kReclaimConnectTimeout;
    std::chrono::milliseconds free_limit = kReclaimFreeLimit;
    std::chrono::milliseconds free_poll = kReclaimFreePoll;
    process::KillSettings kill{};
};

// The host's settings: the host data folder, the engine beside the host executable.
ReclaimSettings default_reclaim_settings();

// Frees TCP port 2020 from stale engines of ours. Blocking: run it on the blocking pool.
// nullopt when the port is free; otherwise the text naming who holds it, for example
// "python3 (pid 4242), other (pid 4250)", or "another process" when nobody can be named.
std::optional<std::string> reclaim_port();
std::optional<std::string> reclaim_port(const ReclaimSettings& settings);

// A text describing the processes listening on port 2020, or nullopt. Blocking.
std::optional<std::string> describe_port_holders();

// Records the engine's pid in sidecar.lock in the host data folder; removes the file. Neither
// fails for its caller.
void write_lock(std::uint32_t pid);
void clear_lock();
void write_lock(const std::filesystem::path& dir, std::uint32_t pid);
void clear_lock(const std::filesystem::path& dir);

// The pid recorded in `dir`, or nullopt when the file is missing, unreadable or no pid.
std::optional<std::uint32_t> read_lock(const std::filesystem::path& dir);

namespace reclaim {

// The lock file's pid: decimal, optionally with a leading "+", white space around it allowed.
std::optional<std::uint32_t> parse_lock_text(std::string_view text);

// The engine program beside the host's executable; nullopt when either cannot be found.
std::optional<std::filesystem::path> engine_program_path(
    const std::expected<std::filesystem::path, std::string>& executable);

// True when both paths name the same file (resolved when possible, else compared as written).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// A holder is ours when it runs our engine program, or runs as our user under a product name.
bool is_ours(const process::ProcessInfo& holder,
             const std::optional<std::filesystem::path>& engine_path);

}  // namespace reclaim

}  // namespace brevant
