/*
 * Clears the engine's port before a start and keeps the lock file that remembers the engine's pid
 * between host runs. reclaim_port works in three steps: end the engine recorded in the lock file,
 * end holders of the port that is_ours recognises, then poll until the port refuses connections. A
 * foreign holder stops it after the second step and is reported by name. The lock file is removed
 * only once the port is found free, so an unsuccessful reclaim leaves the record for the next
 * attempt.
 */
#include "engine_link/reclaim.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "base/config.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/dirs.hpp"
#include "platform/engine_process.hpp"

namespace brevant {

namespace fs = std::filesystem;
using log::target::kReclaim;

namespace {

// True when something accepts a TCP connection on 127.0.0.1:port within the time limit.
bool port_accepts_connection(std::uint16_t port, std::chrono::milliseconds timeout) {
    namespace asio = boost::asio;
    try {
        // A private io_context lets this blocking function use an asynchronous connect with a time
        // limit.
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        bool connected = false;
        socket.async_connect({asio::ip::address_v4::loopback(), port},
                             [&](const boost::system::error_code& ec) { connected = !ec; });
        // Returns as soon as the connect completes, or at the timeout. In the latter case the
        // handler has not run and connected is still false, so a silent port counts as free.
        io.run_for(timeout);
        return connected;
    } catch (const std::exception&) {
        // A connection that cannot even be tried is no sign of a holder.
        return false;
    }
}

void end_stale_recorded_engine(const ReclaimSettings& settings) {
    const auto recorded = read_lock(settings.lock_dir);
    if (!recorded) return;
    const auto info = process::process_info(*recorded);
    // The system may have given the recorded pid to another program since the lock was written, so
    // the name must match before anything is killed.
    if (info && config::is_product_process_name(info->name)) {
        log::info(kReclaim, "[Reclaim] Killing recorded sidecar pid {}", *recorded);
        process::kill_tree(*recorded, settings.kill);
    } else {
        log::info(kReclaim, "[Reclaim] Recorded pid {} is gone or not a sidecar; ignoring",
                  *recorded);
        // A live pid that is not ours may lead a group of its own: leave that group alone.
        if (info) return;
    }
    // The engine led its own process group, and a group's id is not reused while it has
    // members: children that outlived the engine (a host killed outright takes the engine with
    // it, not its children) are found by the recorded pid as their group.
    if (const std::size_t killed = process::kill_group_leftovers(*recorded); killed > 0)
        log::info(kReclaim, "[Reclaim] Killed {} leftover process(es) of recorded sidecar group {}",
                  killed, *recorded);
}

// Kills the holders that are ours; answers the description of the others.
std::string end_stale_holders(const ReclaimSettings& settings) {
    const auto holders = process::list_port_holders(settings.port);
    if (holders.empty()) log::info(kReclaim, "[Reclaim] Port {} is free", settings.port);
    std::string foreign;
    for (const auto& holder : holders) {
        const std::string text = process::describe_holder(holder);
        // Each stale engine is ended, with its bounded wait, before the next holder is looked at.
        // Foreign holders are only collected, so one of them does not keep ours from being ended.
        if (reclaim::is_ours(holder, settings.engine_path)) {
            log::info(kReclaim, "[Reclaim] Killing stale sidecar {} on port {}", text,
                      settings.port);
            process::kill_tree(holder.pid, settings.kill);
        } else {
            log::warn(kReclaim, "[Reclaim] Port {} is held by {} \u2014 not ours, leaving it",
                      settings.port, text);
            if (!foreign.empty()) foreign += ", ";
            foreign += text;
        }
    }
    return foreign;
}

std::optional<std::string> wait_until_port_free(const ReclaimSettings& settings) {
    // The limit is tested between attempts, not during one. With the defaults, a pause of 200 ms
    // and an attempt of 300 ms can begin just before 6000 ms, so the wait may last about 6500 ms.
    const auto deadline = std::chrono::steady_clock::now() + settings.free_limit;
    for (;;) {
        // Probing comes before the deadline test, so even a zero limit gets one attempt.
        if (!port_accepts_connection(settings.port, settings.connect_timeout)) {
            clear_lock(settings.lock_dir);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            log::warn(kReclaim, "[Reclaim] Port {} still busy after {}", settings.port,
                      text::compact_duration(settings.free_limit));
            // The holder may be gone by now or impossible to list; the caller still needs a
            // non-empty optional to know that the port is busy.
            return process::describe_port_holders(settings.port).value_or("another process");
        }
        std::this_thread::sleep_for(settings.free_poll);
    }
}

}  // namespace

ReclaimSettings default_reclaim_settings() {
    return ReclaimSettings{
        .lock_dir = platform::host_data_dir(),
        .engine_path = reclaim::engine_program_path(platform::current_executable())};
}

std::optional<std::string> reclaim_port() {
    return reclaim_port(default_reclaim_settings());
}

std::optional<std::string> reclaim_port(const ReclaimSettings& settings) {
    // The recorded engine goes first, so that its tree and group are already dealt with when the
    // port's holders are listed.
    end_stale_recorded_engine(settings);
    // Waiting would be pointless while a program that is left running holds the port, so its
    // description is returned at once.
    if (std::string foreign = end_stale_holders(settings); !foreign.empty()) return foreign;
    return wait_until_port_free(settings);
}

std::optional<std::string> describe_port_holders() {
    return process::describe_port_holders();
}

void write_lock(std::uint32_t pid) {
    const auto dir = platform::ensure_host_data_dir();
    if (!dir) return;
    write_lock(*dir, pid);
}

void clear_lock() {
    clear_lock(platform::host_data_dir());
}

void write_lock(const fs::path& dir, std::uint32_t pid) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return;
    const fs::path path = dir / kLockFileName;
    const std::string digits = std::to_string(pid);
    // Opening with "wb" empties the file, so a shorter pid leaves no digits of an older one
    // behind.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // errno is saved at once, because later library calls may change it.
    int error = file ? 0 : errno;
    if (file) {
        if (std::fwrite(digits.data(), 1, digits.size(), file) != digits.size())
            error = errno ? errno : EIO;
        // Buffered bytes may reach the disk only at fclose, so a full disk can first show here. An
        // earlier write error is kept in preference.
        if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    }
    if (error != 0) {
        log::warn(kReclaim, "[Reclaim] Cannot write sidecar lock: {}",
                  std::generic_category().message(error));
    }
}

void clear_lock(const fs::path& dir) {
    // A file that is already missing is no error for fs::remove, and other errors are dropped, so
    // clearing twice is harmless.
    std::error_code ec;
    fs::remove(dir / kLockFileName, ec);
}

std::optional<std::uint32_t> read_lock(const fs::path& dir) {
    std::ifstream in(dir / kLockFileName, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    // An empty file arrives here as an empty text, which the parser turns into nullopt.
    return reclaim::parse_lock_text(content.str());
}

namespace reclaim {

std::optional<std::uint32_t> parse_lock_text(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return std::nullopt;
    // For " +4242\n" the first kept character is at 1 and the last at 5, so five characters
    // remain: "+4242".
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    // std::from_chars accepts no plus sign, so it is removed by hand.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // Testing end rejects trailing text such as "42x" or "42 43", and ec catches values beyond 32
    // bits such as 4294967296. A recorded 0 passes, but kill_tree and group_members ignore it.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return pid;
}

// Looks for the same default program as build_engine_command. Without a result, is_ours can go
// only by user and name.
std::optional<fs::path> engine_program_path(
    const std::expected<fs::path, std::string>& executable) {
    if (!executable || executable->parent_path().empty()) return std::nullopt;
    const fs::path path = executable->parent_path() / std::string(config::kProductName);
    std::error_code ec;
    if (!fs::exists(fs::status(path, ec)) || ec) return std::nullopt;
    return path;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    // canonical resolves symbolic links but needs an existing file. If either path is gone, for
    // example after the program was replaced, the paths are compared as written.
    const fs::path ca = fs::canonical(a, ea);
    const fs::path cb = fs::canonical(b, eb);
    if (ea || eb) return a == b;
    return ca == cb;
}

bool is_ours(const process::ProcessInfo& holder, const std::optional<fs::path>& engine_path) {
    // A matching program file is enough by itself, whatever the user. A different or unknown path
    // does not rule the holder out; it then needs both the host's user and a product name.
    if (holder.executable_path && engine_path && same_file(*holder.executable_path, *engine_path))
        return true;
    return holder.same_user && config::is_product_process_name(holder.name);
}

}  // namespace reclaim

}  // namespace brevant
