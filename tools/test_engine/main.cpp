// A scripted stand-in for the engine, for supervision tests. Its behaviour is a list of actions
// run in order, taken from the arguments or, when there are none (the host starts the engine
// without arguments), from the environment variable BREVANT_TEST_ENGINE (separated by blanks).
//
//   port=N          port of later listen / listening actions (default 2020)
//   listen[=S]      serve GET /api/health on 127.0.0.1 with status S (default 200), or S = silent
//                   (accept, never answer) or close (close at once); exits 10 if the port is taken
//   health=S        change what the running health endpoint answers
//   phase=NAME      print "BREVANT_PHASE NAME"
//   listening       print "BREVANT_LISTENING port=<port>"
//   ready           print "BREVANT_READY"
//   line=TEXT       print TEXT and a line feed; TEXT may use \s (space) \r \n \t \\ \xHH
//   raw=TEXT        print TEXT as it is, without a line feed (same escapes)
//   stderr=TEXT     print TEXT and a line feed on standard error
//   sleep=MS        wait
//   stamp=PATH      append the wall-clock time in nanoseconds to PATH (latency benchmarks)
//   await=PATH      wait until PATH exists (lets a test decide when start-up goes on)
//   children=N      start N children that sleep in the engine's process group
//   record=PATH     write pid, pgid, ppid, cwd, the BREVANT_ / ASPNETCORE_ variables, child pids
//   ignore-stdin    a closed standard input does not end the engine (wherever it stands)
//   exit=CODE       exit now with CODE
//   signal=N        end now by signal N
// After the last action the engine waits until its standard input closes, then exits with 0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_contract.hpp"

extern char** environ;

namespace {

std::atomic<bool> ignore_stdin{false};
std::mutex health_mutex;
std::string health_answer = "200";
int port = brevant::contract::kEnginePort;
std::vector<pid_t> children;

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 's')
            out += ' ';
        else if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void watch_stdin() {
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    if (!ignore_stdin) ::_exit(0);
    for (;;) ::pause();
}

void serve_connection(int fd) {
    std::string answer;
    {
        std::lock_guard lock(health_mutex);
        answer = health_answer;
    }
    if (answer == "close") return (void)::close(fd);
    std::string request;
    char buffer[512];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    if (answer == "silent") {
        std::thread([fd] {
            ::sleep(3600);
            ::close(fd);
        }).detach();
        return;
    }
    write_all(fd, "HTTP/1.1 " + answer + " Test\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::close(fd);
}

void listen_for_health() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    const int reuse = 1;  // a restarted engine binds again while old connections linger
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        write_all(2, "test engine: port " + std::to_string(port) +
                         " is taken: " + std::strerror(errno) + "\n");
        ::_exit(10);
    }
    std::thread([fd] {
        for (;;) {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) std::thread(serve_connection, client).detach();
        }
    }).detach();
}

void record(const std::string& path) {
    std::ofstream out(path);
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    out << "pid=" << ::getpid() << "\npgid=" << ::getpgrp() << "\nppid=" << ::getppid()
        << "\ncwd=" << cwd << "\n";
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("BREVANT_", 0) == 0 || entry.rfind("ASPNETCORE_", 0) == 0)
            out << entry << "\n";
    }
    for (pid_t child : children) out << "child=" << child << "\n";
}

void start_children(int count) {
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (;;) ::pause();
        }
        if (pid > 0) children.push_back(pid);
    }
}

void run(const std::string& action) {
    const std::size_t eq = action.find('=');
    const std::string name = action.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : action.substr(eq + 1);
    if (name == "port")
        port = std::stoi(value);
    else if (name == "listen") {
        if (!value.empty()) health_answer = value;
        listen_for_health();
    } else if (name == "health") {
        std::lock_guard lock(health_mutex);
        health_answer = value;
    } else if (name == "phase")
        write_all(1, brevant::contract::phase_line(value) + "\n");
    else if (name == "listening")
        write_all(1, brevant::contract::listening_line(static_cast<std::uint16_t>(port)) + "\n");
    else if (name == "ready")
        write_all(1, std::string(brevant::contract::kReadyLine) + "\n");
    else if (name == "line")
        write_all(1, unescape(value) + "\n");
    else if (name == "raw")
        write_all(1, unescape(value));
    else if (name == "stderr")
        write_all(2, unescape(value) + "\n");
    else if (name == "sleep")
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value)));
    else if (name == "stamp") {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::ofstream(value, std::ios::app)
            << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << "\n";
    } else if (name == "await") {
        while (::access(value.c_str(), F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (name == "children")
        start_children(std::stoi(value));
    else if (name == "record")
        record(value);
    else if (name == "ignore-stdin")
        ;  // taken into account before the first action
    else if (name == "exit")
        ::_exit(std::stoi(value));
    else if (name == "signal")
        ::kill(::getpid(), std::stoi(value));
    else {
        write_all(2, "test engine: unknown action " + action + "\n");
        ::_exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> actions(argv + 1, argv + argc);
    if (actions.empty()) {
        if (const char* script = std::getenv("BREVANT_TEST_ENGINE")) {
            std::istringstream words(script);
            for (std::string word; words >> word;) actions.push_back(word);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    for (const auto& action : actions) ignore_stdin = ignore_stdin || action == "ignore-stdin";
    std::thread(watch_stdin).detach();
    for (const auto& action : actions) run(action);
    for (;;) ::pause();
}
