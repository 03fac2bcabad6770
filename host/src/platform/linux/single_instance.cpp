/*
 * Lets one process per socket path own a Unix stream socket and passes later launches to it.
 * acquire first tries to deliver its message, and binds the socket only when nobody listens. A
 * message is one JSON object ended by shutting down the sending side, and the listener answers
 * with the byte '1' once it has decoded it. After acquire returns Primary, listen hooks the socket
 * into the GLib main loop, where on_readable takes one connection per call. The descriptor stored
 * by acquire also marks the object as owner of the socket file, which the destructor then removes.
 */
#include "platform/single_instance.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>

#include "base/config.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "platform/dirs.hpp"

namespace brevant::platform {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// 1 << 20 is 1,048,576 bytes; read_all gives up on a longer message.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr int kIoTimeoutSeconds = 3;

// Limits each blocking send or receive to 3 seconds, not the exchange as a whole. Without it a
// silent peer could hang a new launch, or the main loop of the running instance.
void set_timeouts(int fd) {
    timeval tv{kIoTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The path must fit sun_path together with its terminating zero. Linux gives 108 bytes there, so
// 107 is the longest path accepted; a longer one is an error instead of being cut to a different
// name.
std::expected<sockaddr_un, std::string> address_of(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path)
        return std::unexpected("socket path too long: " + path.string());
    std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
    return addr;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the process. send may take only part of the data, so the loop continues with
        // the rest.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Returns only when the peer shuts down its sending side, as the message carries no length. A
// timeout or other error gives nullopt, and the partial data is dropped.
std::optional<std::string> read_all(int fd) {
    std::string data;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        data.append(buf, static_cast<std::size_t>(n));
        // Checked after the append, so the buffer can pass the limit by at most one 4096-byte
        // block.
        if (data.size() > kMaxMessageBytes) return std::nullopt;
    }
}

// acquire binds the socket itself only on NoListener. Unconfirmed makes it Secondary just like
// Delivered, so a busy instance is never replaced.
enum class Delivery { Delivered, NoListener, Unconfirmed };

// Connects and delivers. A refused connection means nobody listens (a socket left by a crashed
// instance); a connection that is taken but not confirmed means a busy instance is still there.
Delivery deliver(const sockaddr_un& addr, const std::string& message) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Delivery::NoListener;
    set_timeouts(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return Delivery::NoListener;
    }
    char ack = 0;
    // The order matters: the listener reads until the end of the stream, so without the shutdown
    // it would wait for more data while this side waits for the answer. Shutting down only the
    // write half keeps the socket open for that answer.
    const bool ok = write_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0 &&
                    ::recv(fd, &ack, 1, 0) == 1 && ack == '1';
    ::close(fd);
    return ok ? Delivery::Delivered : Delivery::Unconfirmed;
}

}  // namespace

std::string encode_hand_over(const HandOver& h) {
    json::array argv;
    for (const auto& a : h.argv) argv.emplace_back(a);
    return json::serialize(json::object{{"cwd", h.working_dir}, {"argv", std::move(argv)}});
}

// The argument list is required and may be empty, but one entry that is not text rejects the whole
// message. A missing or non-text cwd just leaves working_dir empty.
std::expected<HandOver, std::string> decode_hand_over(std::string_view text) {
    boost::system::error_code ec;
    // Arguments are the bytes the second launch was given, UTF-8 or not: a file name in another
    // encoding must not cost the whole hand-over.
    json::parse_options options;
    options.allow_invalid_utf8 = true;
    const json::value v = json::parse(text, ec, {}, options);
    const json::object* o = ec ? nullptr : v.if_object();
    if (!o) return std::unexpected("hand-over is not a JSON object");
    HandOver h;
    if (const auto* cwd = o->if_contains("cwd"); cwd && cwd->is_string())
        h.working_dir = cwd->get_string();
    const auto* argv = o->if_contains("argv");
    if (!argv || !argv->is_array()) return std::unexpected("hand-over has no argument list");
    for (const auto& a : argv->get_array()) {
        if (!a.is_string()) return std::unexpected("hand-over argument is not text");
        h.argv.emplace_back(a.get_string());
    }
    return h;
}

SingleInstance::SingleInstance(fs::path socket_path) : path_(std::move(socket_path)) {}

// The source goes first, because its callback uses this object and the descriptor. The socket file
// is removed only by an object that became Primary; a Secondary must leave the running instance's
// file in place.
SingleInstance::~SingleInstance() {
    if (source_id_) g_source_remove(source_id_);
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        std::error_code ec;
        fs::remove(path_, ec);
    }
}

fs::path SingleInstance::default_socket_path() {
    return runtime_dir() / "instance.sock";
}

std::expected<SingleInstance::Role, std::string> SingleInstance::acquire(
    const HandOver& hand_over) {
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    // The folder is ours alone, so nobody else can plant or read the socket.
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link fails the directory test even if it
    // leads to a folder of this user.
    if (::lstat(path_.parent_path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid()) {
        return std::unexpected("instance folder is not a private folder of this user: " +
                               path_.parent_path().string());
    }
    ::chmod(path_.parent_path().c_str(), 0700);

    const sockaddr_un addr = BREVANT_TRY(address_of(path_));
    const std::string message = encode_hand_over(hand_over);

    // A leftover socket takes two rounds: the first bind fails with EADDRINUSE and the file is
    // removed, then the second bind succeeds. The third round allows for a race with another
    // launch.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (deliver(addr, message) != Delivery::NoListener) return Role::Secondary;

        // Non-blocking, so that accept4 on the main loop returns at once if the waiting connection
        // has gone.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
        // Masking 0177 out of 0777 leaves 0600, so the socket file is created for its owner alone.
        // The mask belongs to the whole process and is put back right after bind.
        const mode_t old_mask = ::umask(0177);
        const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        const int bind_errno = errno;
        ::umask(old_mask);
        if (bound == 0 && ::listen(fd, 8) == 0) {
            listen_fd_ = fd;
            return Role::Primary;
        }
        ::close(fd);
        if (bind_errno != EADDRINUSE)
            return std::unexpected(std::string("bind: ") + std::strerror(bind_errno));
        // Nobody answered on an existing socket: a crashed instance left it. Replace it, unless
        // another launch is binding at this very moment (then the next delivery reaches it).
        if (deliver(addr, message) != Delivery::NoListener) return Role::Secondary;
        fs::remove(path_, ec);
    }
    return std::unexpected("could not become or reach the running instance");
}

// Call it only after acquire returned Primary, as before that there is no descriptor to watch.
// GLib keeps the bare `this` pointer, so the object must stay at its address until the destructor
// removes the source.
void SingleInstance::listen(std::function<void(HandOver)> on_hand_over) {
    on_hand_over_ = std::move(on_hand_over);
    source_id_ =
        g_unix_fd_add(listen_fd_, G_IO_IN,
                      reinterpret_cast<GUnixFDSourceFunc>(&SingleInstance::on_readable), this);
}

// Every path returns G_SOURCE_CONTINUE, because any other answer would remove the source and end
// hand-overs after one bad connection.
int SingleInstance::on_readable(int, unsigned, void* raw) {
    auto* self = static_cast<SingleInstance*>(raw);
    const int fd = ::accept4(self->listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return G_SOURCE_CONTINUE;
    // On Linux the accepted socket does not inherit the listener's non-blocking mode, so these
    // timeouts are what bounds the reads below.
    set_timeouts(fd);
    ucred peer{};
    socklen_t len = sizeof peer;
    const bool same_user =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
    std::optional<HandOver> hand_over;
    if (same_user) {
        if (auto text = read_all(fd)) {
            if (auto decoded = decode_hand_over(*text)) hand_over = std::move(*decoded);
        }
    }
    // The answer is sent before the callback runs, so the other launch does not wait for the
    // handler. It means the message was understood, not that it was acted on.
    if (hand_over) write_all(fd, "1");
    ::close(fd);
    if (hand_over && self->on_hand_over_) self->on_hand_over_(std::move(*hand_over));
    return G_SOURCE_CONTINUE;
}

}  // namespace brevant::platform
