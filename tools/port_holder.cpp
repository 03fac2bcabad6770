// A tiny TCP listener for tests of port reclaim: it listens on the ports it is given (IPv4 and/or
// IPv6), may hold a connection to another port, may leave a chain of descendants behind, prints
// "ready <pid> <descendant pids...>" and stays until its standard input closes or it is killed.
// Every process of it ends by itself after --lifetime seconds, so a failed test leaves nothing.
//
//   port_holder [--listen4 PORT]... [--listen6 PORT]... [--connect4 PORT] [--descendants N]
//               [--lifetime SECONDS]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "port_holder: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

int listen_on(int family, int port) {
    const int fd = ::socket(family, SOCK_STREAM, 0);
    if (fd < 0) fail("socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc = 0;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        // IPv6 only, so an IPv4 listener on the same port can sit beside it.
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) fail("bind " + std::to_string(port));
    if (::listen(fd, 16) != 0) fail("listen");
    return fd;
}

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("connect");
    return fd;
}

// A descendant holds no socket and no test pipe: it only has to exist until it is killed.
[[noreturn]] void live_as_descendant(const std::vector<int>& sockets, int report, int remaining,
                                     unsigned lifetime) {
    ::alarm(lifetime);
    for (const int fd : sockets) ::close(fd);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    const pid_t self = ::getpid();
    if (::write(report, &self, sizeof self) != sizeof self) std::_Exit(2);
    if (remaining > 0 && ::fork() == 0) live_as_descendant({}, report, remaining - 1, lifetime);
    ::close(report);
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sockets;
    int descendants = 0;
    unsigned lifetime = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (flag == "--listen4")
            sockets.push_back(listen_on(AF_INET, value));
        else if (flag == "--listen6")
            sockets.push_back(listen_on(AF_INET6, value));
        else if (flag == "--connect4")
            sockets.push_back(connect_to(value));
        else if (flag == "--descendants")
            descendants = value;
        else if (flag == "--lifetime")
            lifetime = static_cast<unsigned>(value);
        else {
            std::fprintf(stderr, "port_holder: unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    ::alarm(lifetime);

    int report[2];
    if (::pipe(report) != 0) fail("pipe");
    if (descendants > 0 && ::fork() == 0) {
        ::close(report[0]);
        live_as_descendant(sockets, report[1], descendants - 1, lifetime);
    }
    ::close(report[1]);
    std::string line = "ready " + std::to_string(::getpid());
    for (int i = 0; i < descendants; ++i) {
        pid_t pid = 0;
        if (::read(report[0], &pid, sizeof pid) != sizeof pid) fail("descendant report");
        line += " " + std::to_string(pid);
    }
    ::close(report[0]);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);

    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
