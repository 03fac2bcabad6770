/*
 * Runs one io_context on several threads beside a separate pool for blocking work, and logs task
 * failures. The work guard holds idle workers inside run() until shutdown() releases them.
 */
#include "base/runtime.hpp"

#include "base/log.hpp"

namespace brevant {

void LogFailure::operator()(std::exception_ptr error) const {
    // The pointer is null when the coroutine ended normally, and rethrowing null is undefined
    // behaviour.
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log::error(target, "{}: {}", what, e.what());
    } catch (...) {
        log::error(target, "{}: unknown exception", what);
    }
}

AsyncRuntime::AsyncRuntime(unsigned workers, unsigned blocking_threads)
    : guard_(boost::asio::make_work_guard(io_)), blocking_(blocking_threads) {
    for (unsigned i = 0; i < workers; ++i) {
        workers_.emplace_back([this] {
            for (;;) {
                try {
                    // Returns normally once the context is stopped, which ends the thread. After
                    // an exception the loop can call it again without a restart().
                    io_.run();
                    return;
                } catch (const std::exception& e) {
                    // A task that throws must not end the runtime; the others go on.
                    log::error(log::target::kLib, "Background task failed: {}", e.what());
                }
            }
        });
    }
}

AsyncRuntime::~AsyncRuntime() {
    shutdown();
}

void AsyncRuntime::shutdown() {
    guard_.reset();
    // Makes run() return without draining the queue, so handlers that have not started stay unrun.
    io_.stop();
    for (auto& t : workers_) {
        if (t.joinable()) t.join();
    }
    workers_.clear();
    blocking_.stop();
    blocking_.join();
}

}  // namespace brevant
