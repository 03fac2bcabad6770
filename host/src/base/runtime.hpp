#pragma once
// The async runtime: worker threads running one io_context for tasks and timers, and a separate
// pool for blocking work (port reclaim, stopping the engine before an install).
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <string_view>
#include <thread>
#include <vector>

namespace brevant {

// The completion handler of every spawned coroutine: a failure is logged under `target` as
// "<what>: <reason>", never dropped.
struct LogFailure {
    std::string_view target;
    std::string_view what;
    void operator()(std::exception_ptr error) const;
};

class AsyncRuntime {
  public:
    explicit AsyncRuntime(unsigned workers = 4, unsigned blocking_threads = 4);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    boost::asio::io_context& io() { return io_; }
    boost::asio::thread_pool& blocking() { return blocking_; }

    // Stops the workers and joins them; safe to call twice.
    void shutdown();

  private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    boost::asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
};

}  // namespace brevant
