/*
 * Implements the sleep as an Asio timer wait; as_tuple turns a cancelled wait's error into a
 * discarded value instead of an exception.
 */
#include "base/clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brevant {

boost::asio::awaitable<void> SteadyClock::sleep_until(TimePoint deadline) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace brevant
