#include "contract/lifetime.hpp"

#include <signal.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <thread>

namespace brevant::engine {

void watch_stdin(boost::asio::io_context& io, std::function<void()> on_closed) {
    std::thread([&io, on_closed = std::move(on_closed)] {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        boost::asio::post(io, on_closed);
    }).detach();
}

boost::asio::awaitable<void> watch_parent(pid_t parent, std::function<void()> on_gone) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        if (::kill(parent, 0) != 0 && errno == ESRCH) break;
        timer.expires_after(kParentCheckInterval);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
    on_gone();
}

}  // namespace brevant::engine
