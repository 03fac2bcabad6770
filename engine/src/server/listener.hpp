#pragma once
// Accepts connections on the bound socket and serves each in its own coroutine: HTTP/1.1 with
// keep-alive, the hub's WebSocket upgrade, and the web UI's files.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::server {

inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
// File uploads that a user brings whole (tester reports with their deals): the route's own limit.
inline constexpr std::size_t kMaxUploadBytes = 64 * 1024 * 1024;
// A statement of up to 10,485,760 bytes travels as JSON text (escaped, or base64 for bytes that
// are not UTF-8), and its commit as rows: room for both, well under the upload limit.
inline constexpr std::size_t kMaxStatementBodyBytes = 32 * 1024 * 1024;

// The largest body a request for `target` may carry.
std::size_t body_limit_for(std::string_view target);
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
inline constexpr std::chrono::seconds kIdleTimeout{60};
// A reader that accepts no data for this long has its connection closed.
inline constexpr std::chrono::seconds kWriteTimeout{30};
inline constexpr std::size_t kMaxConnections = 10'000;
inline constexpr std::size_t kSpareDescriptors = 512;  // vault files, logs, the pool
inline constexpr std::string_view kHubPath = "/hub/dashboard";

boost::asio::awaitable<void> accept_loop(boost::asio::ip::tcp::acceptor& acceptor,
                                         const Router& router, Services& services);

}  // namespace brevant::engine::server
