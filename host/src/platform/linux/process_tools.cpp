// Process tools from /proc: the TCP tables, each process's stat, status, exe and fd links.
#include "platform/process_tools.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "platform/linux/proc_text.hpp"

namespace brevant::platform {

namespace {

// Keeps the errno value next to the readable text, because listening_pids must tell a missing
// table (ENOENT) from other failures.
struct ReadError {
    int code;
    std::string text;
};

// Files under /proc report no size, so they are read until the end.
std::expected<std::string, ReadError> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is copied first, since building the message may make calls that overwrite it.
        const int code = errno;
        return std::unexpected(ReadError{code, path + ": " + std::system_category().message(code)});
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // A short read is not the end of the file; only a read of 0 bytes is, so whatever
            // arrived is appended and the loop goes on.
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Copied before close, which may set errno itself. An interrupted read (EINTR) never
            // gets here and is simply tried again.
            const int code = errno;
            ::close(fd);
            return std::unexpected(
                ReadError{code, path + ": " + std::system_category().message(code)});
        }
    }
    ::close(fd);
    return content;
}

std::optional<std::string> read_link(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long target silently. A result that fills all 4096
    // bytes may have been cut, so it counts as a failure; 4095 bytes is the longest target
    // accepted.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The numeric entries of a /proc folder (processes in /proc, descriptors in /proc/<pid>/fd).
template <typename Visit>
void for_each_numeric_entry(const std::string& dir, Visit visit) {
    DIR* d = ::opendir(dir.c_str());
    // A folder that cannot be opened, for instance because its process has just ended, is treated
    // like an empty one.
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        if (const auto n = proc::pid_from_name(e->d_name)) {
            // A visitor ends the walk by returning false. This leaves the loop instead of
            // returning, so that closedir still runs.
            if (!visit(*n)) break;
        }
    }
    ::closedir(d);
}

std::string proc_path(std::uint32_t pid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// The one test of whether a process counts as running, shared by read_process and process_running.
// A process may end between being listed and being read, so a failed read means "gone" and not an
// error.
std::optional<proc::StatFields> live_stat(std::uint32_t pid) {
    const auto stat = read_file(proc_path(pid, "stat"));
    if (!stat) return std::nullopt;
    auto fields = proc::parse_stat(*stat);
    // A zombie has ended; only its exit status waits to be collected.
    if (!fields || fields->state == 'Z' || fields->state == 'X') return std::nullopt;
    return fields;
}

// Only stat is required. If status or exe cannot be read, the entry is still returned with user or
// executable_path left empty, so callers must handle both being absent.
std::optional<ProcessEntry> read_process(std::uint32_t pid) {
    auto stat = live_stat(pid);
    if (!stat) return std::nullopt;
    ProcessEntry entry;
    entry.pid = pid;
    entry.parent_pid = stat->parent_pid;
    entry.process_group = stat->process_group;
    entry.system_name = std::move(stat->name);
    if (const auto status = read_file(proc_path(pid, "status"))) {
        if (const auto uid = proc::parse_real_uid(*status)) entry.user = std::to_string(*uid);
    }
    if (const auto exe = read_link(proc_path(pid, "exe")))
        entry.executable_path = proc::executable_from_link(*exe);
    return entry;
}

// Builds the snapshot in ascending pid order without repeats, which the binary search in
// ProcessSnapshot::find depends on. For example, {7, 3, 7} is sorted to {3, 7, 7} and cut to {3,
// 7} before any process is read.
ProcessSnapshot snapshot_of(std::vector<std::uint32_t> pids) {
    std::ranges::sort(pids);
    const auto [first, last] = std::ranges::unique(pids);
    pids.erase(first, last);
    ProcessSnapshot snapshot;
    for (const auto pid : pids) {
        if (auto entry = read_process(pid)) snapshot.processes.push_back(std::move(*entry));
    }
    return snapshot;
}

// Collects the pids in the order the directory yields them, which is not guaranteed to be
// ascending; both callers sort.
std::vector<std::uint32_t> all_pids() {
    std::vector<std::uint32_t> pids;
    for_each_numeric_entry("/proc", [&](std::uint32_t pid) {
        pids.push_back(pid);
        return true;
    });
    return pids;
}

// Each entry in the fd folder is a link, and one for a socket names its inode. A process matches
// as soon as one of its descriptors points at a wanted inode.
bool holds_any_socket(std::uint32_t pid, const std::unordered_set<std::uint64_t>& inodes) {
    const std::string fd_dir = proc_path(pid, "fd");
    bool found = false;
    for_each_numeric_entry(fd_dir, [&](std::uint32_t fd) {
        const auto target = read_link(fd_dir + "/" + std::to_string(fd));
        const auto inode = target ? proc::socket_inode(*target) : std::nullopt;
        // Overwritten for each descriptor, which is correct only because the walk stops at the
        // first match; otherwise a later descriptor would reset it to false.
        found = inode && inodes.contains(*inode);
        return !found;
    });
    return found;
}

}  // namespace

// Joins two sources, because the TCP tables name sockets by inode and not by process. The inodes
// listening on the port are gathered first, then each process's descriptors are searched for them.
// A process whose fd folder cannot be opened is left out of the result.
std::expected<std::vector<std::uint32_t>, std::string> listening_pids(std::uint16_t port) {
    const auto v4 = read_file("/proc/net/tcp");
    if (!v4) return std::unexpected(v4.error().text);
    const auto v6 = read_file("/proc/net/tcp6");
    // A kernel without IPv6 has no tcp6 table; that is no error.
    if (!v6 && v6.error().code != ENOENT) return std::unexpected(v6.error().text);

    std::unordered_set<std::uint64_t> inodes;
    for (const auto inode : proc::listening_inodes(*v4, port)) inodes.insert(inode);
    if (v6) {
        for (const auto inode : proc::listening_inodes(*v6, port)) inodes.insert(inode);
    }
    std::vector<std::uint32_t> pids;
    // With no listener there is nothing to search for, so the costly walk over every process's
    // descriptors is skipped.
    if (inodes.empty()) return pids;
    for (const auto pid : all_pids()) {
        // A process is added once however many of the sockets it holds, and several processes may
        // share one listening socket, for example after a fork.
        if (holds_any_socket(pid, inodes)) pids.push_back(pid);
    }
    std::ranges::sort(pids);
    return pids;
}

ProcessSnapshot snapshot_processes(std::span<const std::uint32_t> pids) {
    return snapshot_of(std::vector<std::uint32_t>(pids.begin(), pids.end()));
}

ProcessSnapshot snapshot_all_processes() {
    return snapshot_of(all_pids());
}

bool process_running(std::uint32_t pid) {
    // Pid 0 is answered without looking in /proc, as it names no ordinary process.
    return pid != 0 && live_stat(pid).has_value();
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

// Pid 0 is refused as well, since kill would take it as the caller's own process group.
void force_kill(std::uint32_t pid) {
    // A pid beyond pid_t would turn negative and name a whole process group, or every process.
    if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace brevant::platform
