#pragma once
// Operating-system queries and actions on other processes: who listens on a TCP port, a snapshot
// of processes with their identity, and a forced kill. Each platform implements these once; the
// rules about which process to touch live in process.* and reclaim.*.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevant::platform {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    std::string system_name;                       // the system's own short name of the process
    std::optional<std::string> executable_path{};  // when the system reveals it
    std::optional<std::string> user{};             // owner identity, compared byte for byte
    std::optional<std::uint32_t> process_group{};  // when the system reveals it
};

// Running processes at one moment, ascending by pid. Ended processes are not in it.
struct ProcessSnapshot {
    std::vector<ProcessEntry> processes;

    const ProcessEntry* find(std::uint32_t pid) const {
        const auto it = std::ranges::lower_bound(processes, pid, {}, &ProcessEntry::pid);
        return it != processes.end() && it->pid == pid ? &*it : nullptr;
    }
};

// The pids owning a TCP socket in the listening state on `port` (any local address, IPv4 and
// IPv6), ascending and without repeats; the error text when the socket table cannot be read.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, std::string> listening_pids(
    std::uint16_t port);

// A snapshot holding just these pids (those that exist).
ProcessSnapshot snapshot_processes(std::span<const std::uint32_t> pids);
// A snapshot of every process, for walking parent links.
ProcessSnapshot snapshot_all_processes();

// True while the process exists and has not ended.
bool process_running(std::uint32_t pid);

std::uint32_t current_process_id();

// Ends the process at once, without asking it; the outcome is not reported.
void force_kill(std::uint32_t pid);

}  // namespace brevant::platform
