#pragma once
// The two ways the engine is told to go: its standard input closes (the host's stop), or the
// process that started it disappears.
#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <functional>

namespace brevant::engine {

inline constexpr std::chrono::milliseconds kParentCheckInterval{500};

// Reads and discards standard input on a thread of its own; at end of file posts `on_closed` to
// `io`.
void watch_stdin(boost::asio::io_context& io, std::function<void()> on_closed);

// Calls `on_gone` once `parent` no longer exists.
boost::asio::awaitable<void> watch_parent(pid_t parent, std::function<void()> on_gone);

// Makes the engine the parent of every orphaned descendant, so none escapes end_descendants.
// Started by the host (`host_started`), the host's death asks for an orderly stop (SIGTERM)
// instead of killing the engine before it can end what it started.
void adopt_descendants(bool host_started);

// Kills every descendant still running and reaps it; answers how many were killed. Called as
// the engine exits.
std::size_t end_descendants();

}  // namespace brevant::engine
