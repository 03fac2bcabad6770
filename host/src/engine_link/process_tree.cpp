/*
 * Answers questions about processes and ends them, working from snapshots of the process table.
 * The functions that take a snapshot are pure lookups; the others fetch one from the platform
 * layer and pass it on. Port holders go from listening pids through holders_from to a descriptive
 * text. Killing comes in two forms: kill_tree follows parent links down from a pid, while
 * kill_group_leftovers goes by process group and so also finds processes whose parent is gone.
 */
#include "engine_link/process_tree.hpp"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "base/log.hpp"
#include "base/text.hpp"

namespace brevant::process {

namespace {

bool ends_with_exe(std::string_view name) {
    return text::ascii_lower(name).ends_with(".exe");
}

ProcessInfo unknown_process(std::uint32_t pid) {
    return ProcessInfo{
        .name = std::string(kUnknownProcess), .executable_path = std::nullopt, .pid = pid};
}

}  // namespace

std::string program_name(const std::optional<std::string>& executable_path,
                         std::string_view system_name) {
    std::string_view name = executable_path ? std::string_view(*executable_path) : system_name;
    // Both separators are accepted: "/opt/app/Tool.EXE" first becomes "Tool.EXE" and then "Tool".
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    if (ends_with_exe(name)) name.remove_suffix(4);
    return std::string(name);
}

std::optional<ProcessInfo> process_info(const platform::ProcessSnapshot& snapshot,
                                        std::uint32_t pid, std::uint32_t host_pid) {
    const platform::ProcessEntry* entry = snapshot.find(pid);
    if (!entry) return std::nullopt;
    const platform::ProcessEntry* host = snapshot.find(host_pid);
    // same_user stays false unless both the process and the host are in the snapshot with a known
    // user, so doubt never counts as a match.
    return ProcessInfo{
        .name = program_name(entry->executable_path, entry->system_name),
        .executable_path = entry->executable_path,
        .pid = pid,
        .same_user = host && entry->user && host->user && *entry->user == *host->user,
    };
}

std::vector<std::uint32_t> group_members(const platform::ProcessSnapshot& snapshot,
                                         std::uint32_t group, std::uint32_t host_pid) {
    const platform::ProcessEntry* host = snapshot.find(host_pid);
    std::vector<std::uint32_t> members;
    // An unknown host user must stop here: two empty optionals compare equal, so the test below
    // would otherwise pick processes whose user is unknown as well.
    if (group == 0 || !host || !host->user) return members;
    for (const auto& entry : snapshot.processes) {
        if (entry.pid != host_pid && entry.process_group == group && entry.user == host->user)
            members.push_back(entry.pid);
    }
    return members;
}

std::string describe_holder(const ProcessInfo& holder) {
    return holder.name + " (pid " + std::to_string(holder.pid) + ")";
}

std::string describe_holders(std::span<const ProcessInfo> holders) {
    std::string text;
    for (const auto& holder : holders) {
        if (!text.empty()) text += ", ";
        text += describe_holder(holder);
    }
    return text;
}

std::vector<std::uint32_t> collect_tree(const platform::ProcessSnapshot& snapshot,
                                        std::uint32_t root) {
    // The vector is both result and work queue: the loop goes on by index while children are
    // appended. If 10 has the children 11 and 12, and 11 has 13, the result is 10, 11, 12, 13. The
    // root is included even when the snapshot lacks it.
    std::vector<std::uint32_t> tree{root};
    std::unordered_set<std::uint32_t> seen{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const std::uint32_t parent = tree[i];
        for (const auto& p : snapshot.processes) {
            // insert reports false for a pid already seen, which ends loops in the parent links.
            if (p.parent_pid == parent && seen.insert(p.pid).second) tree.push_back(p.pid);
        }
    }
    return tree;
}

std::vector<ProcessInfo> holders_from(std::span<const std::uint32_t> pids,
                                      const platform::ProcessSnapshot& snapshot,
                                      std::uint32_t host_pid) {
    std::vector<ProcessInfo> holders;
    for (const auto pid : pids) {
        holders.push_back(process_info(snapshot, pid, host_pid).value_or(unknown_process(pid)));
    }
    return holders;
}

std::vector<ProcessInfo> list_port_holders(std::uint16_t port) {
    auto pids = platform::listening_pids(port);
    // A failed listing looks like an empty one to callers, apart from the log entry.
    if (!pids) {
        log::warn(log::target::kProcess, "[Process] Cannot list listening sockets: {}",
                  pids.error());
        return {};
    }
    if (pids->empty()) return {};
    const std::uint32_t host_pid = platform::current_process_id();
    std::vector<std::uint32_t> wanted = *pids;
    // The host is added to the snapshot only so that its user can be compared; the holders still
    // come from pids alone.
    wanted.push_back(host_pid);
    return holders_from(*pids, platform::snapshot_processes(wanted), host_pid);
}

std::optional<std::string> describe_port_holders(std::uint16_t port) {
    const auto holders = list_port_holders(port);
    if (holders.empty()) return std::nullopt;
    return describe_holders(holders);
}

std::optional<ProcessInfo> process_info(std::uint32_t pid) {
    const std::uint32_t host_pid = platform::current_process_id();
    const std::uint32_t wanted[] = {pid, host_pid};
    return process_info(platform::snapshot_processes(wanted), pid, host_pid);
}

void kill_tree(std::uint32_t pid, const KillSettings& settings) {
    const std::uint32_t host_pid = platform::current_process_id();
    // collect_tree would start from whatever it is given, so these two pids are refused before any
    // snapshot is taken.
    if (pid == 0 || pid == host_pid) return;

    const auto snapshot = platform::snapshot_all_processes();
    for (const auto member : collect_tree(snapshot, pid)) {
        // The host may itself turn up below pid and is skipped. Only the root can be absent from
        // the snapshot, and then no kill is sent to it.
        if (member != host_pid && snapshot.find(member)) platform::force_kill(member);
    }

    // Only the root is waited for, not its descendants. With the defaults the calling thread
    // blocks for about 5 seconds at most, looking every 100 ms.
    const auto deadline = std::chrono::steady_clock::now() + settings.wait;
    while (platform::process_running(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(settings.poll);
    }
    log::info(log::target::kProcess, "[Process] Terminated process tree of pid {}", pid);
}

std::size_t kill_group_leftovers(std::uint32_t group) {
    // Unlike kill_tree, this does not wait for the processes to go.
    const auto members =
        group_members(platform::snapshot_all_processes(), group, platform::current_process_id());
    for (const auto pid : members) platform::force_kill(pid);
    return members.size();
}

}  // namespace brevant::process
