#pragma once
// Process tree control: who holds the engine port, described for messages, and ending a whole
// process tree. Blocking calls; the supervisor runs them on the blocking pool.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_contract.hpp"
#include "platform/process_tools.hpp"

namespace brevant::process {

using contract::kEnginePort;
inline constexpr std::string_view kUnknownProcess = "unknown process";

// How long kill tree waits for the root to go, and how often it looks.
inline constexpr std::chrono::milliseconds kKillWait{5000};
inline constexpr std::chrono::milliseconds kKillPoll{100};

struct KillSettings {
    std::chrono::milliseconds wait = kKillWait;
    std::chrono::milliseconds poll = kKillPoll;
};

struct ProcessInfo {
    std::string name;
    std::optional<std::string> executable_path{};
    std::uint32_t pid = 0;
    bool same_user = false;
};

// The program name: the last path component of the executable when known, else of the system's
// name; a trailing ".exe" in any letter case is cut off.
std::string program_name(const std::optional<std::string>& executable_path,
                         std::string_view system_name);

// The information of `pid` from a snapshot that also holds the host (`host_pid`); nullopt when
// the pid is not in it.
std::optional<ProcessInfo> process_info(const platform::ProcessSnapshot& snapshot,
                                        std::uint32_t pid, std::uint32_t host_pid);

// The holders for listening `pids` (ascending), from a snapshot that also holds the host; a pid
// missing from it (it vanished meanwhile) is "unknown process" without a path.
std::vector<ProcessInfo> holders_from(std::span<const std::uint32_t> pids,
                                      const platform::ProcessSnapshot& snapshot,
                                      std::uint32_t host_pid);

// "name (pid N)", and such texts joined with ", ".
std::string describe_holder(const ProcessInfo& holder);
std::string describe_holders(std::span<const ProcessInfo> holders);

// The tree under `root`, breadth first, each pid once even when parent links form a loop.
std::vector<std::uint32_t> collect_tree(const platform::ProcessSnapshot& snapshot,
                                        std::uint32_t root);

// The members of process group `group` that run as the host's user, ascending, the host itself
// left out. An engine leads its own group, so what of it outlived the engine is found here even
// after its parent links are gone.
std::vector<std::uint32_t> group_members(const platform::ProcessSnapshot& snapshot,
                                         std::uint32_t group, std::uint32_t host_pid);

// The processes listening on `port`, ascending by pid; one that vanished is "unknown process".
std::vector<ProcessInfo> list_port_holders(std::uint16_t port = kEnginePort);

// The holders' description, or nullopt when nobody listens.
std::optional<std::string> describe_port_holders(std::uint16_t port = kEnginePort);

// The information of a running process, or nullopt when there is none.
std::optional<ProcessInfo> process_info(std::uint32_t pid);

// Kills `pid` and all its descendants, then waits a bounded time for `pid` to go. Pid 0 and the
// host's own pid are left alone.
void kill_tree(std::uint32_t pid, const KillSettings& settings = {});

// Kills what is left of process group `group` (see group_members); answers how many were killed.
std::size_t kill_group_leftovers(std::uint32_t group);

}  // namespace brevant::process
