// Port reclaim against real listeners. Runs inside a private network namespace (see
// host/CMakeLists.txt), so port 2020 belongs to this test alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine_link/reclaim.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace brevant;

namespace {

const fs::path kPortHolder = PORT_HOLDER_PROGRAM;

// One port_holder process and the descendants it reported; whatever is left ends with the test.
class Holder {
  public:
    // Connects the child's standard input and output to pipes and returns only once the child has
    // printed its ready line. The pipes are close-on-exec: the copies made as descriptors 0 and 1
    // survive the exec, while the child keeps no stray end of either pipe.
    Holder(const fs::path& program, const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            // `argv` points into these strings, so the vector must be complete before the pointers
            // are taken and stay alive until the exec.
            std::vector<std::string> all{program.string()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            // Reached only when the exec fails. It leaves without running the test program's exit
            // handlers, and the parent then sees the pipe close and throws.
            std::_Exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        read_ready_line(out[0]);
        ::close(out[0]);
    }
    ~Holder() {
        ::close(stdin_);
        // Descendants are not children of this process, so they are ended by their reported pids.
        // The root is a child and must also be waited for, or it would stay behind as a zombie.
        for (const auto pid : descendants_) platform::force_kill(pid);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same descriptor and kill the same pids a second time.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    const std::vector<std::uint32_t>& descendants() const { return descendants_; }
    bool running() const { return platform::process_running(pid()); }

  private:
    // Reads byte by byte up to the newline. The five-second limit applies to each byte, not to the
    // whole line; silence, a closed pipe or a read error throws with the text so far.
    void read_ready_line(int fd) {
        std::string line;
        char c = 0;
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        while (line.empty() || line.back() != '\n') {
            if (::poll(&p, 1, 5000) <= 0 || ::read(fd, &c, 1) != 1)
                throw std::runtime_error("no ready line: " + line);
            line += c;
        }
        std::istringstream words(line);
        std::string ready;
        std::uint32_t pid = 0;
        // The line is a word, the root's pid, then any descendants: "ready 40 41 42" stores 41 and
        // 42. The root's number is dropped because `fork` already supplied it.
        words >> ready >> pid;
        while (words >> pid) descendants_.push_back(pid);
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    std::vector<std::uint32_t> descendants_;
};

// The log lines without their date and time brackets.
std::vector<std::string> log_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The second ']' ends the time: "[date][time][INFO] x" becomes "[INFO] x". With no bracket
        // at all, npos + 1 wraps to 0, the outer search also fails, and the line is kept whole.
        const std::size_t time_end = line.find(']', line.find(']') + 1);
        lines.push_back(time_end == std::string::npos ? line : line.substr(time_end + 1));
    }
    return lines;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Kill tree waits for the root only; a descendant goes a moment after its signal.
bool gone_soon(std::uint32_t pid) {
    // At most 200 sleeps of 10 ms, so about two seconds before the descendant counts as still
    // alive.
    for (int i = 0; i < 200 && platform::process_running(pid); ++i)
        std::this_thread::sleep_for(10ms);
    return !platform::process_running(pid);
}

// A pid that is certainly not running: a child that has ended and been collected.
std::uint32_t ended_pid() {
    // The wait is what frees the pid: an ended child that is not collected keeps its entry in the
    // process table.
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(0);
    ::waitpid(child, nullptr, 0);
    return static_cast<std::uint32_t>(child);
}

// Gives each test an empty folder and short limits, then lets it arrange listeners and a lock file
// before calling `reclaim`. Tests judge the step by its answer, its exact log lines in `lines_`,
// the processes left running and the lock file.
class Reclaim : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name depends only on this process's pid, so tests run in one process share
        // it, and leftovers must go before the next one starts.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // This subfolder is deliberately not created here, so a test can tell whether the reclaim
        // step made it.
        settings_.lock_dir = dir_ / "data";
        settings_.free_limit = 2s;
        settings_.kill = {.wait = 3s, .poll = 10ms};
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The listener under another file name, so its name and path are what a test needs.
    fs::path program_named(const std::string& name) {
        const fs::path copy = dir_ / name;
        fs::copy_file(kPortHolder, copy);
        return copy;
    }

    // Runs the reclaim step and keeps its log lines.
    std::optional<std::string> reclaim() {
        // The log is read from standard output. Holders write to their own pipes, so their text
        // cannot mix with the captured lines.
        testing::internal::CaptureStdout();
        // nullopt means the port can be used; otherwise the text names who still holds it.
        auto answer = reclaim_port(settings_);
        lines_ = log_lines(testing::internal::GetCapturedStdout());
        return answer;
    }

    fs::path lock_file() const { return settings_.lock_dir / "sidecar.lock"; }

    fs::path dir_ =
        fs::temp_directory_path() / ("brevant-reclaim-it-" + std::to_string(::getpid()));
    ReclaimSettings settings_;
    std::vector<std::string> lines_;
};

const std::string kInfo = "[INFO][brevant_desktop_lib::reclaim] ";
const std::string kWarn = "[WARN][brevant_desktop_lib::reclaim] ";
const std::string kProcessInfo = "[INFO][brevant_desktop_lib::process] ";

TEST_F(Reclaim, AFreshMachineFindsThePortFreeAndWritesNothing) {
    EXPECT_EQ(reclaim(), std::nullopt);
    EXPECT_EQ(lines_, (std::vector<std::string>{kInfo + "[Reclaim] Port 2020 is free"}));
    EXPECT_FALSE(fs::exists(lock_file()));
    EXPECT_FALSE(fs::exists(settings_.lock_dir));
}

// The lock file names a dead process, so the engine has to be found through the port. It listens
// on IPv4 and IPv6 at once, yet the expected log has a single kill line for it.
TEST_F(Reclaim, AStaleEngineOfOursIsKilledWithItsWholeTree) {
    Holder stale(program_named("Brevant"),
                 {"--listen4", "2020", "--listen6", "2020", "--descendants", "2"});
    // Without this check the loop over the descendants below would pass on an empty list.
    ASSERT_EQ(stale.descendants().size(), 2u);
    // Taken after the holder is up, so neither the holder nor its reported descendants can have
    // been given this number.
    const std::uint32_t gone = ended_pid();
    write_lock(settings_.lock_dir, gone);

    EXPECT_EQ(reclaim(), std::nullopt);
    const std::string holder = "Brevant (pid " + std::to_string(stale.pid()) + ")";
    EXPECT_EQ(lines_, (std::vector<std::string>{
                          kInfo + "[Reclaim] Recorded pid " + std::to_string(gone) +
                              " is gone or not a sidecar; ignoring",
                          kInfo + "[Reclaim] Killing stale sidecar " + holder + " on port 2020",
                          kProcessInfo + "[Process] Terminated process tree of pid " +
                              std::to_string(stale.pid()),
                      }));
    EXPECT_FALSE(stale.running());
    for (const auto pid : stale.descendants()) EXPECT_TRUE(gone_soon(pid)) << pid;
    EXPECT_FALSE(fs::exists(lock_file()));

    // The next spawn records its engine.
    write_lock(settings_.lock_dir, 31337);
    // The file holds the bare number, with no newline.
    EXPECT_EQ(file_text(lock_file()), "31337");
}

// This process listens on nothing, so the lock file is the only link to it. The expected lines
// also fix the order: the recorded process goes first, then the port is examined.
TEST_F(Reclaim, AnEngineKnownOnlyFromTheLockFileIsKilledFirst) {
    Holder starting(program_named("Brevant"), {"--descendants", "1"});
    write_lock(settings_.lock_dir, starting.pid());

    EXPECT_EQ(reclaim(), std::nullopt);
    const std::string pid = std::to_string(starting.pid());
    EXPECT_EQ(lines_, (std::vector<std::string>{
                          kInfo + "[Reclaim] Killing recorded sidecar pid " + pid,
                          kProcessInfo + "[Process] Terminated process tree of pid " + pid,
                          kInfo + "[Reclaim] Port 2020 is free",
                      }));
    EXPECT_FALSE(starting.running());
    EXPECT_TRUE(gone_soon(starting.descendants().at(0)));
    EXPECT_FALSE(fs::exists(lock_file()));
}

// Runs the same helper program under its own file name and with no engine path set, so neither the
// name nor the path marks it as ours. A matching pid in the lock file alone must not get it
// killed.
TEST_F(Reclaim, AForeignListenerIsLeftRunningAndReported) {
    Holder foreign(kPortHolder, {"--listen4", "2020"});
    // The recorded pid was reused by that unrelated program.
    write_lock(settings_.lock_dir, foreign.pid());

    const std::string holder = "port_holder (pid " + std::to_string(foreign.pid()) + ")";
    EXPECT_EQ(reclaim(), holder);
    EXPECT_EQ(lines_, (std::vector<std::string>{
                          kInfo + "[Reclaim] Recorded pid " + std::to_string(foreign.pid()) +
                              " is gone or not a sidecar; ignoring",
                          kWarn + "[Reclaim] Port 2020 is held by " + holder +
                              " \u2014 not ours, leaving it",
                      }));
    EXPECT_TRUE(foreign.running());
    // The lock file stays as it was when the port is left to its holder.
    EXPECT_EQ(file_text(lock_file()), std::to_string(foreign.pid()));
}

// The name matches nothing and no lock file is written, so the match on `engine_path` alone must
// lead to the kill.
TEST_F(Reclaim, AHolderRunningTheEngineFileIsOursWhateverItsName) {
    settings_.engine_path = program_named("engine-build");
    Holder stale(*settings_.engine_path, {"--listen4", "2020"});
    EXPECT_EQ(reclaim(), std::nullopt);
    EXPECT_FALSE(stale.running());
}

TEST_F(Reclaim, APortThatStaysBusyEndsTheCheckAfterTheLimit) {
    // The test itself listens: it counts as ours through the engine path, and kill tree never
    // touches the host's own process.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(2020);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 16), 0);
    // The link resolves to the running test program's file, which makes the path comparison
    // succeed for this process.
    settings_.engine_path = fs::read_symlink("/proc/self/exe");
    settings_.free_limit = 400ms;

    const std::string self = "reclaim_integration_tests (pid " + std::to_string(::getpid()) + ")";
    EXPECT_EQ(reclaim(), self);
    // No "Terminated process tree" line is expected, because the kill passes over this process.
    // The socket stays open, so the wait runs out at the 400 ms set above and the answer still
    // names the holder.
    EXPECT_EQ(lines_, (std::vector<std::string>{
                          kInfo + "[Reclaim] Killing stale sidecar " + self + " on port 2020",
                          kWarn + "[Reclaim] Port 2020 still busy after 400ms",
                      }));
    ::close(fd);
}

// `both` has two listening sockets on the port and must give one entry. `other` has a connection
// to 2020 but listens on 2021, so it must not appear. `both` starts first because `other` connects
// to it.
TEST(PortHolders, OneHolderPerProcessAndOnlyListenersOnThePort) {
    Holder both(kPortHolder, {"--listen4", "2020", "--listen6", "2020"});
    Holder other(kPortHolder, {"--listen4", "2021", "--connect4", "2020"});
    const auto holders = process::list_port_holders(2020);
    // Stops the test here on a wrong count, since the lines below index the first entry.
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, both.pid());
    EXPECT_EQ(holders[0].name, "port_holder");
    // Compared in canonical form, as the configured program path may contain links.
    EXPECT_EQ(holders[0].executable_path, fs::canonical(kPortHolder).string());
    EXPECT_TRUE(holders[0].same_user);
    EXPECT_EQ(describe_port_holders(), "port_holder (pid " + std::to_string(both.pid()) + ")");
    EXPECT_EQ(process::describe_port_holders(2022), std::nullopt);
}

}  // namespace
