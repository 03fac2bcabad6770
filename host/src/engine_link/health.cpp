/*
 * Decides whether the engine is up by sending one HTTP request over loopback TCP and judging the
 * first line of the answer. probe_health owns the socket and races exchange against a timer;
 * exchange connects, sends the bytes from health_request and reads until is_healthy_status_line
 * has enough to judge. A refused connection, a broken read, a timeout and a malformed answer come
 * out alike as false. engine_health runs one probe with the default endpoint on the host's I/O
 * runtime and turns the bool into a reply.
 */
#include "engine_link/health.hpp"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/value.hpp>

#include "base/log.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "engine_link/output_lines.hpp"

namespace brevant {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::string_view kPath = contract::kEngineHealthPath;
constexpr std::size_t kReadSize = 128;
constexpr std::size_t kStatusLineLimit = 512;

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The status line of whatever arrived, read until its end, the limit or the peer's close.
asio::awaitable<bool> exchange(tcp::socket& socket, const HealthEndpoint& endpoint) {
    // With as_tuple, I/O errors arrive as values instead of exceptions, so a refused connection
    // can simply become false.
    const auto use = asio::as_tuple(asio::use_awaitable);
    auto [connect_error] = co_await socket.async_connect(
        tcp::endpoint(asio::ip::address_v4::loopback(), endpoint.port), use);
    if (connect_error) co_return false;
    const std::string request = health_request(endpoint);
    auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(request), use);
    if (write_error) co_return false;

    std::string answer;
    char chunk[kReadSize];
    // The size is tested before each read, so the answer can pass the limit: 511 bytes plus a full
    // chunk of 128 make 639.
    while (answer.find("\r\n") == std::string::npos && answer.size() < kStatusLineLimit) {
        auto [read_error, n] = co_await socket.async_read_some(asio::buffer(chunk), use);
        // A close is not a failure yet: "HTTP/1.1 200" followed by a close, without a line end,
        // still counts as healthy.
        if (read_error == asio::error::eof) break;
        if (read_error) co_return false;
        answer.append(chunk, n);
    }
    co_return is_healthy_status_line(answer);
}

}  // namespace

std::string health_request(const HealthEndpoint& endpoint) {
    return fmt::format(
        "GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUser-Agent: brevant-desktop\r\nConnection: "
        "close\r\n\r\n",
        kPath, endpoint.port);
}

bool is_healthy_status_line(std::string_view answer) {
    const std::size_t end = answer.find("\r\n");
    // Without a CRLF, end is npos and substr keeps the whole answer.
    const std::string_view line = answer.substr(0, end);
    if (text::repair_utf8(line) != line) return false;

    std::string_view words[2];
    std::size_t count = 0;
    // Takes the first two words only: "HTTP/1.1 200 OK" gives "HTTP/1.1" and "200", and a missing
    // reason phrase does no harm.
    for (std::size_t i = 0; i < line.size() && count < 2;) {
        while (i < line.size() && is_ascii_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_ascii_space(line[i])) ++i;
        if (i > start) words[count++] = line.substr(start, i - start);
    }
    if (count < 2) return false;
    if (words[0].size() < 5 || !words[0].starts_with("HTTP/")) return false;

    std::string_view code = words[1];
    if (code.size() != 3) return false;
    if (code.front() == '+') code.remove_prefix(1);
    int status = 0;
    for (char c : code) {
        if (c < '0' || c > '9') return false;
        status = status * 10 + (c - '0');
    }
    return status >= 200 && status <= 299;
}

// The endpoint is taken by value because the coroutine starts later than the call; a reference
// could outlive the default argument.
asio::awaitable<bool> probe_health(HealthEndpoint endpoint) {
    using namespace asio::experimental::awaitable_operators;
    const auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);
    // The clock starts here, before connecting, so the limit covers the whole exchange.
    asio::steady_timer deadline(executor, endpoint.time_limit);
    auto outcome = co_await (exchange(socket, endpoint) ||
                             deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
    // Closing without reading the rest is what the probe wants; errors do not matter here.
    boost::system::error_code ignored;
    socket.close(ignored);
    // Index 0 only says that exchange finished before the timer; it may have finished with false,
    // so its value counts too.
    co_return outcome.index() == 0 && std::get<0>(outcome);
}

void engine_health(HostContext& host, Reply reply) {
    asio::co_spawn(
        host.runtime.io(),
        [reply = std::move(reply)]() mutable -> asio::awaitable<void> {
            if (co_await probe_health()) {
                reply(boost::json::value("status: healthy"));
            } else {
                reply(std::unexpected(std::string("unreachable")));
            }
        },
        LogFailure{log::target::kHealth, "[Supervisor] Health command failed"});
}

}  // namespace brevant
