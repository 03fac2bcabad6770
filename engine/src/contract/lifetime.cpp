/*
 * Detects that the engine should stop and clears away the processes it leaves behind. One watcher
 * blocks on standard input in its own thread, the other polls a pid from a coroutine, and both
 * report through a callback. For the cleanup, adopt_descendants has to run early so that orphans
 * are reparented to this process, where end_descendants can find them by their parent pid in
 * /proc.
 */
#include "contract/lifetime.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace brevant::engine {

void watch_stdin(boost::asio::io_context& io, std::function<void()> on_closed) {
    // The thread is detached and keeps a reference to io, so io must live as long as the thread
    // may still be reading.
    std::thread([&io, on_closed = std::move(on_closed)] {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        // Reached at end of file or on a read error other than EINTR. Posting runs the callback on
        // the thread that runs io, not on this one.
        boost::asio::post(io, on_closed);
    }).detach();
}

boost::asio::awaitable<void> watch_parent(pid_t parent, std::function<void()> on_gone) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        // Signal 0 delivers nothing and only tests for the process. A refusal such as EPERM still
        // means that it exists, so only ESRCH ends the wait.
        if (::kill(parent, 0) != 0 && errno == ESRCH) break;
        timer.expires_after(kParentCheckInterval);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
    on_gone();
}

namespace {

// The pids whose parent is this process, read from /proc.
std::vector<pid_t> own_children() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view name = entry->d_name;
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a number, which drops entries such as "self" and "meminfo".
        if (ec != std::errc{} || end != name.data() + name.size() || pid == self) continue;
        std::ifstream stat("/proc/" + std::string(name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid ..."; the name may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
        if (parent == self) children.push_back(pid);
    }
    ::closedir(proc);
    return children;
}

}  // namespace

void adopt_descendants(bool host_started) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (host_started) ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

std::size_t end_descendants() {
    // Killing a child hands its own children to us (we are their reaper), so look again until
    // nobody is left; the rounds are bounded in case something keeps forking.
    constexpr int kRounds = 20;
    std::size_t killed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<pid_t> children = own_children();
        if (children.empty()) break;
        for (const pid_t child : children) {
            if (::kill(child, SIGKILL) == 0) ++killed;
        }
        // A killed child stays in /proc as a zombie with this parent until it is waited for, so
        // without this the next round would find it again.
        for (const pid_t child : children) ::waitpid(child, nullptr, 0);
    }
    return killed;
}

}  // namespace brevant::engine
