#include "platform/engine_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "base/runtime.hpp"
#include "engine_contract.hpp"
#include "engine_link/output_lines.hpp"
#include "platform/process_tools.hpp"

extern char** environ;

namespace brevant::platform {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kReadBuffer = 8192;

std::string os_error_text(int error) {
    return std::system_category().message(error);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Closes whatever pipe ends are still open when a spawn gives up half way.
struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        close_fd(read);
        close_fd(write);
    }
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    int take_read() { return std::exchange(read, -1); }
    int take_write() { return std::exchange(write, -1); }
};

// The host's environment with the command's variables put in place of any of the same name.
std::vector<std::string> engine_environment(const EngineCommand& command) {
    std::vector<std::pair<std::string, std::string>> added = command.env;
    added.emplace_back(std::string(contract::kEnvParentPid), std::to_string(current_process_id()));
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : added) replaced = replaced || key == name;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [key, value] : added) env.push_back(key + "=" + value);
    return env;
}

asio::awaitable<void> read_output(asio::posix::stream_descriptor pipe, bool is_stderr,
                                  std::function<void(std::string)> on_protocol_line) {
    const auto on_raw = [&](std::string_view raw) {
        std::string line = clean_output_line(raw);
        if (is_stderr) {
            log::error(log::target::kSupervisor, "[Brevant.NET ERR] {}", line);
        } else {
            log::info(log::target::kSupervisor, "[Brevant.NET] {}", line);
            if (is_protocol_candidate(line) && on_protocol_line) on_protocol_line(std::move(line));
        }
    };
    OutputLineSplitter splitter;
    std::vector<char> buffer(kReadBuffer);
    for (;;) {
        auto [error, n] = co_await pipe.async_read_some(asio::buffer(buffer),
                                                        asio::as_tuple(asio::use_awaitable));
        if (n > 0) splitter.feed(std::string_view(buffer.data(), n), on_raw);
        if (error) break;
    }
    splitter.finish(on_raw);
}

// What the exit waiter and the supervisor's side share: the pid is only signalled while the
// process has not been reaped, so a recycled pid is never hit.
struct ProcessState {
    std::mutex mutex;
    pid_t pid = 0;
    bool reaped = false;
};

class LinuxEngineProcess final : public EngineProcess {
  public:
    LinuxEngineProcess(std::shared_ptr<ProcessState> state, int stdin_write)
        : state_(std::move(state)), stdin_write_(stdin_write) {}
    ~LinuxEngineProcess() override { close_stdin(); }

    std::uint32_t pid() const override { return static_cast<std::uint32_t>(state_->pid); }

    void close_stdin() override {
        std::lock_guard lock(state_->mutex);
        close_fd(stdin_write_);
    }

    void kill() override {
        std::lock_guard lock(state_->mutex);
        if (state_->reaped) return;
        ::kill(-state_->pid, SIGKILL);
        ::kill(state_->pid, SIGKILL);
    }

  private:
    std::shared_ptr<ProcessState> state_;
    int stdin_write_;
};

// The engine has ended and is still a zombie, so its group id cannot have been reused: end what is
// left of its process group (the engine's own children), reap it and report the exit code.
void finish_exit(const std::shared_ptr<ProcessState>& state,
                 const std::function<void(std::optional<int>)>& on_exit) {
    std::optional<int> code;
    {
        std::lock_guard lock(state->mutex);
        ::kill(-state->pid, SIGKILL);
        int status = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(state->pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        state->reaped = true;
        if (reaped == state->pid && WIFEXITED(status)) code = WEXITSTATUS(status);
    }
    if (on_exit) on_exit(code);
}

// Without a pidfd: a thread of its own blocks until the engine ends.
void wait_for_exit_blocking(std::shared_ptr<ProcessState> state,
                            std::function<void(std::optional<int>)> on_exit) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    finish_exit(state, on_exit);
}

// The exit waiter: the pidfd becomes readable when the engine ends. Living on the runtime, it
// never reports into a runtime that is gone.
asio::awaitable<void> wait_for_exit(asio::posix::stream_descriptor pidfd,
                                    std::shared_ptr<ProcessState> state,
                                    std::function<void(std::optional<int>)> on_exit) {
    auto [error] = co_await pidfd.async_wait(asio::posix::descriptor_base::wait_read,
                                             asio::as_tuple(asio::use_awaitable));
    if (error) {
        std::thread(wait_for_exit_blocking, std::move(state), std::move(on_exit)).detach();
        co_return;
    }
    finish_exit(state, on_exit);
}

void start_exit_waiter(asio::any_io_executor io, std::shared_ptr<ProcessState> state,
                       std::function<void(std::optional<int>)> on_exit) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, state->pid, 0));
    if (pidfd < 0) {
        std::thread(wait_for_exit_blocking, std::move(state), std::move(on_exit)).detach();
        return;
    }
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    asio::co_spawn(io,
                   wait_for_exit(asio::posix::stream_descriptor(io, pidfd), std::move(state),
                                 std::move(on_exit)),
                   LogFailure{log::target::kProcess, "[Process] Exit waiter failed"});
}

}  // namespace

std::expected<std::filesystem::path, std::string> current_executable() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    return exe;
}

std::expected<std::unique_ptr<EngineProcess>, std::string> spawn_engine(
    const EngineCommand& command, EngineOutput output, asio::any_io_executor io) {
    const auto failed = [](int error) {
        return std::unexpected("Failed to spawn sidecar: " + os_error_text(error));
    };
    Pipe in, out, err, exec_status;
    if (!in.open() || !out.open() || !err.open() || !exec_status.open()) return failed(errno);

    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    const std::string program = command.program.string();
    const std::string working_dir = command.working_dir.string();
    std::vector<std::string> env = engine_environment(command);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) return failed(errno);
    if (pid == 0) {
        const auto child_fail = [&](int error) {
            ssize_t ignored = ::write(exec_status.write, &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        };
        // Its own group, so the whole tree can be ended at once; and dead with the host.
        // (The death signal follows the forking thread, which lives as long as the runtime.)
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(errno);
        if (::getppid() != parent) ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // Lift every end above 2 first: with the host's own 0..2 closed, a pipe may sit there.
        exec_status.write = ::fcntl(exec_status.write, F_DUPFD_CLOEXEC, 3);
        int ends[3] = {in.read, out.write, err.write};
        for (int& end : ends) {
            end = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
            if (end < 0) child_fail(errno);
        }
        for (int target = 0; target < 3; ++target) {
            if (::dup2(ends[target], target) < 0) child_fail(errno);
        }
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        if (::chdir(working_dir.c_str()) != 0) child_fail(errno);
        ::execve(program.c_str(), argv, envp.data());
        child_fail(errno);
    }
    ::setpgid(pid, pid);
    close_fd(in.read);
    close_fd(out.write);
    close_fd(err.write);
    close_fd(exec_status.write);

    int child_error = 0;
    ssize_t n;
    do {
        n = ::read(exec_status.read, &child_error, sizeof child_error);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        int ignored;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return failed(child_error);
    }

    auto state = std::make_shared<ProcessState>();
    state->pid = pid;
    asio::co_spawn(io,
                   read_output(asio::posix::stream_descriptor(io, out.take_read()), false,
                               std::move(output.on_protocol_line)),
                   LogFailure{log::target::kProcess, "[Process] Output reader failed"});
    asio::co_spawn(io, read_output(asio::posix::stream_descriptor(io, err.take_read()), true, {}),
                   LogFailure{log::target::kProcess, "[Process] Error output reader failed"});
    start_exit_waiter(io, state, std::move(output.on_exit));
    return std::make_unique<LinuxEngineProcess>(state, in.take_write());
}

}  // namespace brevant::platform
