#pragma once
// The supervisor task: the one owner of everything about the engine. It handles one queue item
// at a time (requests from the host, notices from its own side tasks) and publishes the status.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/clock.hpp"
#include "supervisor/engine_host.hpp"
#include "supervisor/queue.hpp"
#include "supervisor/settings.hpp"
#include "supervisor/status.hpp"

namespace brevant {

namespace item {
struct StartRequest {};
struct ManualRestartRequest {};
struct RestartDue {
    std::uint64_t epoch;
};
struct StopRequest {
    std::shared_ptr<std::promise<void>> reply;
};
struct ResumeRequest {};
struct ExitNotice {
    std::uint64_t generation;
    std::optional<int> exit_code;
};
struct OutputLine {
    std::uint64_t generation;
    std::string line;
};
struct HealthTick {};
struct WatchdogTick {};
struct HealthResult {
    std::uint64_t generation;
    bool fallback;
    bool healthy;
};
}  // namespace item

using SupervisorItem =
    std::variant<item::StartRequest, item::ManualRestartRequest, item::RestartDue,
                 item::StopRequest, item::ResumeRequest, item::ExitNotice, item::OutputLine,
                 item::HealthTick, item::WatchdogTick, item::HealthResult>;
using SupervisorQueue = RequestQueue<SupervisorItem>;

// The status the supervisor last wrote; the lock is held only to copy or replace it.
class SharedStatus {
  public:
    EngineStatus get() const {
        std::lock_guard lock(mutex_);
        return status_;
    }
    void set(EngineStatus status) {
        std::lock_guard lock(mutex_);
        status_ = std::move(status);
    }

  private:
    mutable std::mutex mutex_;
    EngineStatus status_;
};

// What the rest of the host holds: the queue's sending end, the shared status, the stop wait.
class SupervisorHandle {
  public:
    SupervisorHandle(std::shared_ptr<SupervisorQueue> queue, std::shared_ptr<SharedStatus> status,
                     SupervisorSettings::Duration stop_wait);

    void request_start();
    void request_manual_restart();
    void request_resume();
    // Posts a stop request; the future is ready once the engine is stopped, and broken when the
    // supervisor task is gone.
    std::future<void> request_stop();
    // Posts a stop request and blocks for at most the stop wait. Never on the supervisor's thread.
    void stop_and_wait();
    EngineStatus status() const { return status_->get(); }
    SupervisorSettings::Duration stop_wait() const { return stop_wait_; }
    // Ends the supervisor task (host teardown, tests).
    void close() { queue_->close(); }

  private:
    std::shared_ptr<SupervisorQueue> queue_;
    std::shared_ptr<SharedStatus> status_;
    SupervisorSettings::Duration stop_wait_;
};

class Supervisor : public std::enable_shared_from_this<Supervisor> {
  public:
    // `task` must serialise what it runs (a strand, or a single-threaded context); `blocking`
    // runs port reclaim and port-holder listings.
    static std::shared_ptr<Supervisor> create(std::shared_ptr<EngineHost> host,
                                              std::shared_ptr<Clock> clock,
                                              SupervisorSettings settings,
                                              boost::asio::any_io_executor task,
                                              boost::asio::any_io_executor blocking);

    std::shared_ptr<SupervisorHandle> handle() const { return handle_; }
    // Starts the two tickers and the supervisor task.
    void run();

    Supervisor(std::shared_ptr<EngineHost> host, std::shared_ptr<Clock> clock,
               SupervisorSettings settings, boost::asio::any_io_executor task,
               boost::asio::any_io_executor blocking);

  private:
    struct EngineRecord {
        std::uint32_t pid = 0;
        std::uint64_t generation = 0;
        std::unique_ptr<EngineProcess> process;  // holds the standard input and the kill signal
        std::shared_ptr<OneShotSignal> exited;
    };

    static boost::asio::awaitable<void> main_loop(std::shared_ptr<Supervisor> self);
    boost::asio::awaitable<void> handle_item(SupervisorItem& item);
    // The handlers of the queue items, one per kind.
    boost::asio::awaitable<void> on(item::StartRequest&);
    boost::asio::awaitable<void> on(item::ManualRestartRequest&);
    boost::asio::awaitable<void> on(item::RestartDue& due);
    boost::asio::awaitable<void> on(item::StopRequest& stop);
    boost::asio::awaitable<void> on(item::ResumeRequest&);
    boost::asio::awaitable<void> on(item::ExitNotice& exit);
    boost::asio::awaitable<void> on(item::OutputLine& line);
    boost::asio::awaitable<void> on(item::HealthTick&);
    boost::asio::awaitable<void> on(item::WatchdogTick&);
    boost::asio::awaitable<void> on(item::HealthResult& result);

    // Health is watched while the engine runs, well or not.
    bool watching() const;
    // A notice of `generation` is about the engine the supervisor holds now.
    bool is_current(std::uint64_t generation) const;
    // Drops the record of the engine and moves the generation on; the record is returned so the
    // caller can still stop the process.
    std::optional<EngineRecord> forget_engine();

    boost::asio::awaitable<void> start(bool reset_budget);
    boost::asio::awaitable<void> stop_engine(SupervisorSettings::Duration grace);
    boost::asio::awaitable<void> stop_for_shutdown(item::StopRequest& request);
    boost::asio::awaitable<void> fail(const std::string& text);
    void schedule_restart();
    void mark_ready();
    void start_probe(bool fallback);
    void on_output_line(const item::OutputLine& notice);
    boost::asio::awaitable<void> on_exit(const item::ExitNotice& notice);
    boost::asio::awaitable<void> on_health_result(const item::HealthResult& result);
    boost::asio::awaitable<void> on_watchdog_tick();
    boost::asio::awaitable<void> on_restart_due(std::uint64_t epoch);

    void record_failure(std::string text);
    EngineStatus build_status() const;
    void publish();
    void refresh();
    boost::asio::awaitable<bool> wait_for_exit(const EngineRecord& engine,
                                               SupervisorSettings::Duration limit);
    boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> run_blocking(
        std::optional<std::string> (EngineHost::*operation)());
    void spawn_side_task(boost::asio::awaitable<void> task);
    void start_ticker(SupervisorSettings::Duration period, SupervisorItem tick);

    // Fixed at creation.
    const SupervisorSettings settings_;
    const std::shared_ptr<EngineHost> host_;
    const std::shared_ptr<Clock> clock_;
    const boost::asio::any_io_executor task_executor_;
    const boost::asio::any_io_executor blocking_executor_;
    const std::shared_ptr<SupervisorQueue> queue_;
    const std::shared_ptr<SharedStatus> shared_status_;
    const std::shared_ptr<SupervisorHandle> handle_;

    // The supervisor record.
    EngineState state_ = EngineState::Stopped;
    std::optional<EngineRecord> engine_;
    std::optional<std::string> message_;
    std::optional<std::string> phase_;
    std::optional<Clock::TimePoint> started_at_;
    Clock::TimePoint last_progress_{};
    std::optional<Clock::TimePoint> healthy_since_;
    std::uint64_t generation_counter_ = 0;
    std::uint64_t start_epoch_ = 0;
    std::uint32_t restart_attempts_ = 0;
    std::uint32_t health_failures_ = 0;
    bool protocol_seen_ = false;
    bool probe_in_flight_ = false;
    bool restart_pending_ = false;
    bool shutting_down_ = false;
};

}  // namespace brevant
