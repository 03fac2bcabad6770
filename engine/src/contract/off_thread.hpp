#pragma once
// Runs a slow pure function on the pool; awaiting the result resumes the caller on its own thread.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>

namespace brevant::engine {

// A plain asynchronous operation, not a co_spawn: g++ 12 destroys the by-value function object
// that co_spawn keeps in its coroutine frame twice.
template <typename F>
auto off_thread(boost::asio::thread_pool& pool, F work) {
    using Result = std::invoke_result_t<F>;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(Result)>(
        [&pool](auto handler, F job) {
            boost::asio::post(pool, [handler = std::move(handler), job = std::move(job)]() mutable {
                Result result = job();
                auto home = boost::asio::get_associated_executor(handler);
                boost::asio::dispatch(
                    home, [handler = std::move(handler), result = std::move(result)]() mutable {
                        std::move(handler)(std::move(result));
                    });
            });
        },
        boost::asio::use_awaitable, std::move(work));
}

}  // namespace brevant::engine
