#pragma once
// The two ways the engine is told to go: its standard input closes (the host's stop), or the
// process that started it disappears.
#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>

namespace brevant::engine {

inline constexpr std::chrono::milliseconds kParentCheckInterval{500};

// Reads and discards standard input on a thread of its own; at end of file posts `on_closed` to
// `io`.
void watch_stdin(boost::asio::io_context& io, std::function<void()> on_closed);

// Calls `on_gone` once `parent` no longer exists.
boost::asio::awaitable<void> watch_parent(pid_t parent, std::function<void()> on_gone);

}  // namespace brevant::engine
