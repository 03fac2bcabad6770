// The host's reading of the engine's start-up output, driven by the real engine. Runs inside a
// private network namespace (see host/CMakeLists.txt), so port 2020 belongs to this test alone.
#include "engine_contract.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_link/output_lines.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace brevant;

namespace {

const fs::path kEngineProgram = ENGINE_PROGRAM;

// What the host made of one run of the engine: its start-up lines, in order, and how it ended.
struct EngineRun {
    std::vector<contract::StartupLine> lines;
    int exit_code = -1;
};

// Starts the engine as the host does (its environment, its own data folder), reads its standard
// output through the host's line reader until it is ready or gone, then closes its standard input.
EngineRun run_engine(const fs::path& data_dir) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::setenv(std::string(contract::kEnvEnvironment).c_str(),
                 std::string(contract::kDesktopEnvironment).c_str(), 1);
        ::setenv(std::string(contract::kEnvDataDir).c_str(), data_dir.c_str(), 1);
        ::setenv(std::string(contract::kEnvResourceDir).c_str(), data_dir.c_str(), 1);
        ::setenv(std::string(contract::kEnvParentPid).c_str(), std::to_string(::getppid()).c_str(),
                 1);
        ::execl(kEngineProgram.c_str(), kEngineProgram.c_str(), nullptr);
        std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);

    EngineRun run;
    OutputLineSplitter splitter;
    bool ready = false;
    const auto on_line = [&](std::string_view raw) {
        const std::string line = clean_output_line(raw);
        if (!is_protocol_candidate(line)) return;
        if (auto parsed = contract::parse_startup_line(line)) {
            ready = ready || std::holds_alternative<contract::ReadyLine>(*parsed);
            run.lines.push_back(std::move(*parsed));
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    char buffer[4096];
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        pollfd p{.fd = out[0], .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), on_line);
    }
    splitter.finish(on_line);
    ::close(in[1]);  // the engine stops when its standard input closes
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class EngineContract : public ::testing::Test {
  protected:
    void SetUp() override {
        data_dir_ = fs::temp_directory_path() / ("brevant-contract-" + std::to_string(::getpid()));
        fs::create_directories(data_dir_);
    }
    void TearDown() override { fs::remove_all(data_dir_); }
    fs::path data_dir_;
};

TEST_F(EngineContract, TheHostReadsTheEnginesPhasesListeningPortAndReadiness) {
    const EngineRun run = run_engine(data_dir_);
    ASSERT_FALSE(run.lines.empty());
    std::vector<std::string> phases;
    std::optional<std::uint16_t> port;
    for (const auto& line : run.lines) {
        if (const auto* phase = std::get_if<contract::PhaseLine>(&line))
            phases.push_back(phase->name);
        if (const auto* listening = std::get_if<contract::ListeningLine>(&line))
            port = listening->port;
    }
    EXPECT_FALSE(phases.empty());
    EXPECT_EQ(port, contract::kEnginePort);
    EXPECT_TRUE(std::holds_alternative<contract::ReadyLine>(run.lines.back()));
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(EngineContract, ATakenPortEndsTheEngineWithThePortTakenCode) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(contract::kEnginePort);
    ::inet_pton(AF_INET, std::string(contract::kEngineAddress).c_str(), &address.sin_addr);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    const EngineRun run = run_engine(data_dir_);
    ::close(holder);
    EXPECT_EQ(run.exit_code, contract::kExitPortTaken);
    for (const auto& line : run.lines)
        EXPECT_FALSE(std::holds_alternative<contract::ReadyLine>(line));
}

}  // namespace
