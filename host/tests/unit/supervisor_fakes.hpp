/*
 * SupervisorHarness joins a ManualClock and a FakeEngineHost to a real Supervisor. When the
 * supervisor spawns, the host records a FakeEngine and returns a FakeProcess that shares it, so
 * the test and the supervisor act on the same engine. A test scripts the host's answers, lets the
 * engine speak or exit, then reads the recorded calls. Work queued on the io_context runs only
 * while it is polled by drain, directly or through run_for, so results must be checked after that.
 */
#pragma once
// Test doubles for the supervisor: a clock the test moves by hand, and an engine host whose
// engines are scripted. Everything runs on one io_context that the test drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "supervisor/engine_host.hpp"
#include "supervisor/supervisor.hpp"

namespace brevant::testing {

// Virtual time: sleepers wake only when the test advances the clock past their deadline.
class ManualClock final : public Clock {
  public:
    TimePoint now() const override { return now_; }

    boost::asio::awaitable<void> sleep_until(TimePoint deadline) override {
        if (deadline <= now_) co_return;
        // A timer set to the maximum time does not expire by itself; advance_to wakes it by
        // cancelling. as_tuple hands back the cancellation error as a value, where a plain await
        // would throw it.
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                        boost::asio::steady_timer::time_point::max());
        sleepers_.emplace(deadline, &timer);
        // Takes the timer out of the map when the coroutine ends or is destroyed in its sleep, so
        // no pointer to a dead timer remains. It searches by address because advance_to may
        // already have erased the entry, which would leave a stored iterator invalid.
        struct Forget {
            ManualClock& clock;
            boost::asio::steady_timer* timer;
            ~Forget() {
                std::erase_if(clock.sleepers_, [&](const auto& s) { return s.second == timer; });
            }
        } forget{*this, &timer};
        co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }

    std::optional<TimePoint> next_deadline() const {
        if (sleepers_.empty()) return std::nullopt;
        return sleepers_.begin()->first;
    }

    // Time does not run backwards: an earlier t leaves now_ as it is. Cancelling only queues the
    // wake-up, so the sleepers resume at the next drain. With sleepers due in 1 s and 5 s,
    // advancing by 3 s wakes the first one.
    void advance_to(TimePoint t) {
        now_ = std::max(now_, t);
        while (!sleepers_.empty() && sleepers_.begin()->first <= now_) {
            sleepers_.begin()->second->cancel();
            sleepers_.erase(sleepers_.begin());
        }
    }

  private:
    // Starts an hour past the epoch, so a default TimePoint{} lies in the past and is not mistaken
    // for now.
    TimePoint now_ = TimePoint{} + std::chrono::hours(1);
    // A multimap, since several sleepers may share one deadline; the first entry is the earliest.
    std::multimap<TimePoint, boost::asio::steady_timer*> sleepers_;
};

// One scripted engine process; the test makes it speak and exit.
struct FakeEngine {
    std::uint32_t pid = 0;
    EngineOutput output;
    bool exits_when_stdin_closes = true;
    bool dies_when_killed = true;
    bool stdin_closed = false;
    bool killed = false;
    bool ended = false;

    void line(const std::string& text) { output.on_protocol_line(text); }
    void exit(std::optional<int> code) {
        if (ended) return;
        // Set before the callback, so a kill or exit made from inside on_exit does not report a
        // second exit.
        ended = true;
        output.on_exit(code);
    }
};

class FakeProcess final : public EngineProcess {
  public:
    explicit FakeProcess(std::shared_ptr<FakeEngine> engine) : engine_(std::move(engine)) {}
    std::uint32_t pid() const override { return engine_->pid; }
    void close_stdin() override {
        // Repeated calls do nothing. On the first one the engine may exit with code 0 right here,
        // so on_exit can run before close_stdin returns.
        if (std::exchange(engine_->stdin_closed, true)) return;
        if (engine_->exits_when_stdin_closes) engine_->exit(0);
    }
    void kill() override {
        // Recorded even if the engine had already ended. No exit code is passed on, as for a
        // process ended by a signal.
        engine_->killed = true;
        if (engine_->dies_when_killed) engine_->exit(std::nullopt);
    }

  private:
    std::shared_ptr<FakeEngine> engine_;
};

class FakeEngineHost final : public EngineHost {
  public:
    // Script.
    std::expected<EngineCommand, std::string> command =
        EngineCommand{"/opt/brevant/Brevant", "/data", {}};
    std::optional<std::string> port_holder;     // reclaim_port's answer
    std::optional<std::string> listed_holders;  // describe_port_holders' answer
    bool healthy = true;                        // what probes answer
    Clock::Duration probe_time{};               // how long a probe takes
    std::shared_ptr<Clock> clock;               // needed when probe_time is set
    bool next_exits_when_stdin_closes = true;
    bool next_dies_when_killed = true;

    // Record.
    std::vector<std::shared_ptr<FakeEngine>> engines;
    std::vector<EngineStatus> published;
    std::vector<bool> readiness;
    std::vector<std::optional<int>> terminations;
    // Writes and clears share one list so that their order can be checked.
    std::vector<std::string> lock_calls;
    int probes = 0;

    std::expected<EngineCommand, std::string> build_engine_command() override { return command; }
    std::optional<std::string> reclaim_port() override { return port_holder; }
    std::optional<std::string> describe_port_holders() override { return listed_holders; }
    boost::asio::awaitable<bool> probe_health() override {
        // Counted when the probe starts, while healthy is read after the wait, so a test can
        // change the answer during a slow probe.
        ++probes;
        if (probe_time > Clock::Duration::zero()) co_await clock->sleep_for(probe_time);
        co_return healthy;
    }
    void publish_status(const EngineStatus& status) override { published.push_back(status); }
    void announce_readiness(bool ready) override { readiness.push_back(ready); }
    void announce_termination(std::optional<int> code) override { terminations.push_back(code); }
    void write_lock(std::uint32_t pid) override {
        lock_calls.push_back("write " + std::to_string(pid));
    }
    void clear_lock() override { lock_calls.push_back("clear"); }
    std::expected<std::unique_ptr<EngineProcess>, std::string> spawn(const EngineCommand&,
                                                                     EngineOutput output) override {
        auto engine = std::make_shared<FakeEngine>();
        // Pids follow the spawn order: 1001 for the first engine, 1002 for the second.
        engine->pid = 1000 + static_cast<std::uint32_t>(engines.size()) + 1;
        engine->output = std::move(output);
        // Copied at spawn, so changing the next_ flags later affects only engines still to come.
        engine->exits_when_stdin_closes = next_exits_when_stdin_closes;
        engine->dies_when_killed = next_dies_when_killed;
        engines.push_back(engine);
        return std::make_unique<FakeProcess>(engine);
    }

    // Needs at least one spawned engine.
    FakeEngine& last() { return *engines.back(); }
};

// A supervisor on virtual time with the default settings unless told otherwise.
struct SupervisorHarness {
    boost::asio::io_context io;
    // Without this guard the io_context would stop when it ran out of work, and later polls would
    // return 0 without running anything.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{
        io.get_executor()};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeEngineHost> host = std::make_shared<FakeEngineHost>();
    SupervisorSettings settings;
    std::shared_ptr<Supervisor> supervisor;
    std::shared_ptr<SupervisorHandle> handle;

    explicit SupervisorHarness(SupervisorSettings s = {}) : settings(s) {
        host->clock = clock;
        supervisor =
            Supervisor::create(host, clock, settings, io.get_executor(), io.get_executor());
        handle = supervisor->handle();
        supervisor->run();
        drain();
    }
    ~SupervisorHarness() {
        // Wake every sleeper once the queue is closed so tickers and timers end before the clock
        // goes.
        handle->close();
        drain();
        // The limit of 100 rounds ends the loop even if some coroutine keeps going back to sleep.
        for (int i = 0; i < 100 && clock->next_deadline(); ++i) {
            clock->advance_to(*clock->next_deadline());
            drain();
        }
    }

    void drain() {
        while (io.poll() > 0) {
        }
    }

    // Moves virtual time forward, waking every sleeper on the way in deadline order.
    void run_for(Clock::Duration d) {
        // The queue is drained before each look at the next deadline, because a woken ticker may
        // set a new one inside the span. A 1 s ticker over 3 s is woken at 1, 2 and 3; a deadline
        // exactly at the end still counts.
        const Clock::TimePoint end = clock->now() + d;
        for (;;) {
            drain();
            const auto next = clock->next_deadline();
            if (!next || *next > end) break;
            clock->advance_to(*next);
        }
        clock->advance_to(end);
        drain();
    }

    EngineStatus status() const { return handle->status(); }

    // Starts the first engine and makes it ready.
    FakeEngine& start_running() {
        handle->request_start();
        drain();
        host->last().line("BREVANT_READY");
        drain();
        return host->last();
    }
};

}  // namespace brevant::testing
