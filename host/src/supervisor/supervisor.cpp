/*
 * Keeps one engine process going: starts it, follows its startup lines, probes its health,
 * restarts it within a budget and stops it for shutdown. Requests, ticks, probe results and
 * process callbacks all become items on one queue. `main_loop` pops them one at a time and
 * finishes each handler, awaits included, before the next, so the record fields need no lock.
 * Other threads read the status from the `SharedStatus` copy. Items can arrive late, so engine
 * notices carry a generation and delayed restarts an epoch, and stale ones are dropped.
 */
#include "supervisor/supervisor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "base/log.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "engine_contract.hpp"
#include "engine_link/output_lines.hpp"
#include "engine_link/process_tree.hpp"

namespace brevant {

namespace asio = boost::asio;
using asio::awaitable;
using Duration = SupervisorSettings::Duration;

namespace {

constexpr auto kTarget = log::target::kSupervisor;

constexpr LogFailure kLogTaskFailure{kTarget, "[Supervisor] Background task failed"};

std::string exit_code_text(std::optional<int> code) {
    return code ? fmt::format("Some({})", *code) : std::string("None");
}

// Posts a tick every period; the first at once. A late tick moves the later ones with it rather
// than bursting to catch up.
awaitable<void> ticker(std::shared_ptr<SupervisorQueue> queue, std::shared_ptr<Clock> clock,
                       Duration period, SupervisorItem tick) {
    // Timer jitter below this does not count as late.
    constexpr Duration kLateAfter = std::chrono::milliseconds(5);
    Clock::TimePoint next = clock->now();
    for (;;) {
        co_await clock->sleep_until(next);
        // A refused push means the queue is closed; this is how the ticker ends.
        if (!queue->push(tick)) co_return;
        const Clock::TimePoint now = clock->now();
        // With a 10 s period, a tick due at 20 s but posted at 20.003 s leaves the next one at 30
        // s; posted at 23 s, it moves the next one to 33 s.
        next = now > next + kLateAfter ? now + period : next + period;
    }
}

}  // namespace

// ---- SupervisorHandle ----

SupervisorHandle::SupervisorHandle(std::shared_ptr<SupervisorQueue> queue,
                                   std::shared_ptr<SharedStatus> status, Duration stop_wait)
    : queue_(std::move(queue)), status_(std::move(status)), stop_wait_(stop_wait) {}

void SupervisorHandle::request_start() {
    queue_->push(item::StartRequest{});
}
void SupervisorHandle::request_manual_restart() {
    queue_->push(item::ManualRestartRequest{});
}
void SupervisorHandle::request_resume() {
    queue_->push(item::ResumeRequest{});
}

std::future<void> SupervisorHandle::request_stop() {
    // A promise can only be moved. Holding it by shared_ptr keeps `SupervisorItem` copyable, which
    // `ticker` needs to post the same tick repeatedly.
    auto reply = std::make_shared<std::promise<void>>();
    std::future<void> confirmed = reply->get_future();
    // A closed queue drops the item and with it the promise: the future is broken at once.
    queue_->push(item::StopRequest{std::move(reply)});
    return confirmed;
}

void SupervisorHandle::stop_and_wait() {
    std::future<void> confirmed = request_stop();
    // A broken promise also makes the future ready, so `get` has to tell a confirmed stop from a
    // lost one. A lost reply and a timeout both end in the warning below; after a timeout the
    // request is not withdrawn and may still be carried out.
    if (confirmed.wait_for(stop_wait_) == std::future_status::ready) {
        try {
            confirmed.get();
            return;
        } catch (const std::future_error&) {
            // The supervisor task is gone: nobody will confirm.
        }
    }
    log::warn(kTarget, "[Supervisor] Sidecar stop not confirmed within {}",
              text::compact_duration(stop_wait_));
}

// ---- Supervisor: creation and the main loop ----

std::shared_ptr<Supervisor> Supervisor::create(std::shared_ptr<EngineHost> host,
                                               std::shared_ptr<Clock> clock,
                                               SupervisorSettings settings,
                                               asio::any_io_executor task,
                                               asio::any_io_executor blocking) {
    return std::make_shared<Supervisor>(std::move(host), std::move(clock), std::move(settings),
                                        std::move(task), std::move(blocking));
}

// Members are initialised in the order the class declares them, and the parameters are moved from
// on the way. The queue and the handle are therefore built from members, which must stay declared
// before them.
Supervisor::Supervisor(std::shared_ptr<EngineHost> host, std::shared_ptr<Clock> clock,
                       SupervisorSettings settings, asio::any_io_executor task,
                       asio::any_io_executor blocking)
    : settings_(std::move(settings)),
      host_(std::move(host)),
      clock_(std::move(clock)),
      task_executor_(std::move(task)),
      blocking_executor_(std::move(blocking)),
      queue_(std::make_shared<SupervisorQueue>(task_executor_)),
      shared_status_(std::make_shared<SharedStatus>()),
      handle_(std::make_shared<SupervisorHandle>(queue_, shared_status_, settings_.stop_wait)) {}

// Call it once, on an object owned by a shared_ptr: a second main loop would interleave handlers
// at their awaits. The first ticks come at once and do nothing, because the state is still
// Stopped.
void Supervisor::run() {
    start_ticker(settings_.watchdog_period, item::WatchdogTick{});
    start_ticker(settings_.health_period, item::HealthTick{});
    asio::co_spawn(task_executor_, main_loop(shared_from_this()), kLogTaskFailure);
}

void Supervisor::start_ticker(Duration period, SupervisorItem tick) {
    spawn_side_task(ticker(queue_, clock_, period, std::move(tick)));
}

// Nobody awaits these tasks. They report through the queue and hold shared pointers to what they
// use instead of `this`, so they may outlive the supervisor.
void Supervisor::spawn_side_task(awaitable<void> task) {
    asio::co_spawn(task_executor_, std::move(task), kLogTaskFailure);
}

// Static with `self` as a parameter, so that the coroutine frame itself keeps the supervisor alive
// while the loop runs.
awaitable<void> Supervisor::main_loop(std::shared_ptr<Supervisor> self) {
    while (std::optional<SupervisorItem> next = co_await self->queue_->pop()) {
        co_await self->handle_item(*next);
        // Keeps the uptime in the shared copy moving after each item, ticks included, without
        // sending the host a status event.
        self->refresh();
    }
    // Closed: the record (and any engine it still holds) goes with the last reference.
}

// Handlers get references into `next`, which stays in the frame of `main_loop` until the awaited
// step is done.
awaitable<void> Supervisor::handle_item(SupervisorItem& next) {
    // One handler per item kind; an item without one does not compile. Named before the await:
    // g++ 12 mishandles temporaries inside a co_await.
    auto step = std::visit([this](auto& item) { return on(item); }, next);
    co_await std::move(step);
}

awaitable<void> Supervisor::on(item::StartRequest&) {
    co_await start(true);
}

awaitable<void> Supervisor::on(item::ManualRestartRequest&) {
    log::info(kTarget, "[Supervisor] Manual restart requested");
    co_await start(true);
}

awaitable<void> Supervisor::on(item::RestartDue& due) {
    co_await on_restart_due(due.epoch);
}

awaitable<void> Supervisor::on(item::StopRequest& stop) {
    co_await stop_for_shutdown(stop);
}

awaitable<void> Supervisor::on(item::ResumeRequest&) {
    // Only lifts the block that a stop request set; nothing is started. A start request must come
    // after this one, as `start` ignores those handled while the flag is set.
    shutting_down_ = false;
    co_return;
}

awaitable<void> Supervisor::on(item::ExitNotice& exit) {
    co_await on_exit(exit);
}

awaitable<void> Supervisor::on(item::OutputLine& line) {
    on_output_line(line);
    co_return;
}

awaitable<void> Supervisor::on(item::HealthTick&) {
    if (!shutting_down_ && watching()) start_probe(false);
    co_return;
}

awaitable<void> Supervisor::on(item::WatchdogTick&) {
    co_await on_watchdog_tick();
}

awaitable<void> Supervisor::on(item::HealthResult& result) {
    co_await on_health_result(result);
}

// ---- State checks ----

bool Supervisor::watching() const {
    return state_ == EngineState::Running || state_ == EngineState::Unhealthy;
}

bool Supervisor::is_current(std::uint64_t generation) const {
    return engine_ && engine_->generation == generation;
}

std::optional<Supervisor::EngineRecord> Supervisor::forget_engine() {
    std::optional<EngineRecord> engine = std::move(engine_);
    // Moving out of an optional leaves it engaged, so without this reset `if (engine_)` would
    // still see an engine.
    engine_.reset();
    // Notices of the forgotten engine carry the old generation and are ignored from now on.
    ++generation_counter_;
    // With no start time the status has no uptime and the watchdog stays idle.
    started_at_.reset();
    healthy_since_.reset();
    return engine;
}

// ---- Status ----

EngineStatus Supervisor::build_status() const {
    EngineStatus s;
    s.state = state_;
    if (engine_) s.pid = engine_->pid;
    if (started_at_) {
        const auto up =
            std::chrono::duration_cast<std::chrono::seconds>(clock_->now() - *started_at_);
        // Whole seconds, rounded down: 59.9 s gives 59. The clamp comes before the unsigned cast,
        // where -1 would turn into a huge uptime.
        s.uptime_secs = static_cast<std::uint64_t>(std::max<std::int64_t>(0, up.count()));
    }
    // Counts the automatic restarts since the budget was last reset, not those of the whole
    // session.
    s.restart_count = restart_attempts_;
    s.message = message_;
    s.phase = phase_;
    return s;
}

// Updates the shared copy before telling the host, so a reader who reacts to the event finds this
// status or a newer one.
void Supervisor::publish() {
    EngineStatus status = build_status();
    shared_status_->set(status);
    host_->publish_status(status);
}

void Supervisor::refresh() {
    shared_status_->set(build_status());
}

void Supervisor::record_failure(std::string text) {
    state_ = EngineState::Crashed;
    message_ = std::move(text);
    phase_.reset();
    publish();
}

// ---- Start ----

awaitable<std::expected<std::optional<std::string>, std::string>> Supervisor::run_blocking(
    std::optional<std::string> (EngineHost::*operation)()) {
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    auto task = [host = host_, operation]() -> awaitable<std::optional<std::string>> {
        co_return ((*host).*operation)();
    };
    // Callers can get three results: an error text when the operation threw, an empty optional, or
    // the operation's own text. The exception crosses from the blocking executor through
    // `use_awaitable` and is caught here, so it does not end the main loop.
    try {
        co_return co_await asio::co_spawn(blocking_executor_, std::move(task), asio::use_awaitable);
    } catch (const std::exception& e) {
        co_return std::unexpected(std::string(e.what()));
    }
}

awaitable<void> Supervisor::start(bool reset_budget) {
    if (shutting_down_) {
        log::info(kTarget, "[Supervisor] Ignoring start — app is shutting down");
        co_return;
    }
    // Requests from the host pass true. An automatic restart passes false, so the count goes on
    // growing and the budget can run out.
    if (reset_budget) restart_attempts_ = 0;
    restart_pending_ = false;
    // Makes a restart that is still waiting out its delay stale: if it was scheduled with epoch 5,
    // the epoch is now 6 and `on_restart_due` drops it.
    ++start_epoch_;
    // The old engine has to go before the port is reclaimed, since it may be the one holding it.
    if (engine_) co_await stop_engine(settings_.stop_grace);

    state_ = EngineState::Starting;
    message_.reset();
    phase_.reset();
    health_failures_ = 0;
    publish();

    auto holder = co_await run_blocking(&EngineHost::reclaim_port);
    // A failed reclaim is logged and the start goes on; a named holder ends it. That branch, like
    // a failed spawn below, schedules no restart, so the state stays Crashed until another start
    // is requested.
    if (!holder) {
        log::error(kTarget, "[Supervisor] Port reclaim task failed: {}", holder.error());
    } else if (*holder) {
        log::error(kTarget, "[Supervisor] Port {} is held by {}; not starting",
                   process::kEnginePort, **holder);
        record_failure(fmt::format("Port {} is used by {}", process::kEnginePort, **holder));
        host_->announce_readiness(false);
        co_return;
    }

    // Chosen before the spawn because the callbacks capture it, but stored in the counter only
    // once the spawn succeeds. From 0, the first engine gets 1, forgetting it moves the counter to
    // 2, and the next engine gets 3.
    const std::uint64_t generation = generation_counter_ + 1;
    auto exited = std::make_shared<OneShotSignal>(task_executor_);
    EngineOutput output{
        .on_protocol_line =
            [queue = queue_, generation](std::string line) {
                queue->push(item::OutputLine{generation, std::move(line)});
            },
        .on_exit =
            [queue = queue_, exited, generation](std::optional<int> code) {
                // The signal is needed besides the notice: `wait_for_exit` runs inside a handler,
                // while the loop cannot pop the notice.
                exited->set();
                queue->push(item::ExitNotice{generation, code});
            },
    };
    auto command = host_->build_engine_command();
    // A command that could not be built takes the same failure path as a spawn that failed.
    auto process = command ? host_->spawn(*command, std::move(output))
                           : std::unexpected(std::move(command).error());
    if (!process) {
        log::error(kTarget, "[Supervisor] Sidecar spawn failed: {}", process.error());
        record_failure(process.error());
        host_->announce_readiness(false);
        co_return;
    }

    // Notices posted during the spawn wait in the queue until this handler ends, so they already
    // find their generation current.
    generation_counter_ = generation;
    const std::uint32_t pid = (*process)->pid();
    engine_ = EngineRecord{pid, generation, std::move(*process), std::move(exited)};
    host_->write_lock(pid);

    const Clock::TimePoint now = clock_->now();
    started_at_ = now;
    // The stall limit counts from the spawn until the first startup line arrives.
    last_progress_ = now;
    protocol_seen_ = false;
    // A probe of the previous engine may still be out; left set, the flag would hold back probes
    // of this one.
    probe_in_flight_ = false;
    healthy_since_.reset();
    health_failures_ = 0;
    log::info(kTarget, "[Supervisor] Sidecar started (pid {}, generation {})", pid, generation);
    publish();
}

void Supervisor::on_output_line(const item::OutputLine& notice) {
    if (!is_current(notice.generation)) return;
    const std::optional<contract::StartupLine> line = contract::parse_startup_line(notice.line);
    if (!line) return;
    // Only a line that parses counts as progress. The first one also rules out the fallback probe
    // for this engine.
    protocol_seen_ = true;
    last_progress_ = clock_->now();
    if (state_ != EngineState::Starting) return;
    if (const auto* phase = std::get_if<contract::PhaseLine>(&*line)) {
        phase_ = phase->name;
        publish();
    } else if (std::holds_alternative<contract::ReadyLine>(*line)) {
        mark_ready();
    } else if (const auto* listening = std::get_if<contract::ListeningLine>(&*line)) {
        log::info(kTarget, "[Supervisor] Sidecar listening on port {}", listening->port);
    }
}

// Reached from Starting alone, through the ready line or a healthy fallback probe, so readiness is
// announced once per engine.
void Supervisor::mark_ready() {
    state_ = EngineState::Running;
    message_.reset();
    phase_.reset();
    health_failures_ = 0;
    healthy_since_ = clock_->now();
    log::info(kTarget, "[Supervisor] Backend is ready");
    publish();
    host_->announce_readiness(true);
}

// ---- Watching ----

awaitable<void> Supervisor::on_watchdog_tick() {
    // While a restart waits out its delay the state is Starting too, but there is no engine and no
    // start time, so the limits do not apply.
    if (state_ != EngineState::Starting || shutting_down_ || !started_at_) co_return;
    const Clock::TimePoint now = clock_->now();
    // This limit counts from the spawn, so steady startup lines cannot put it off, while the stall
    // limit counts from the last such line.
    if (now - *started_at_ >= settings_.startup_limit) {
        // Rounded down to whole minutes: a limit of 150 s reads as 2 min.
        const auto minutes =
            std::chrono::duration_cast<std::chrono::minutes>(settings_.startup_limit).count();
        co_await fail(fmt::format("Backend did not finish starting within {} min", minutes));
    } else if (now - last_progress_ >= settings_.stall_limit) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(settings_.stall_limit).count();
        co_await fail(fmt::format("Backend startup stalled (no progress for {}s)", seconds));
    } else if (!protocol_seen_ && now - *started_at_ >= settings_.fallback_probe_delay) {
        start_probe(true);
    }
}

void Supervisor::start_probe(bool fallback) {
    // One probe at a time: a tick that comes while a probe is out is skipped.
    if (!engine_ || probe_in_flight_) return;
    probe_in_flight_ = true;
    // The values are parameters, not captures: the lambda object is gone after this statement,
    // while parameters are kept in the coroutine frame.
    spawn_side_task([](std::shared_ptr<EngineHost> host, std::shared_ptr<SupervisorQueue> queue,
                       std::uint64_t generation, bool fallback) -> awaitable<void> {
        const bool healthy = co_await host->probe_health();
        queue->push(item::HealthResult{generation, fallback, healthy});
    }(host_, queue_, engine_->generation, fallback));
}

awaitable<void> Supervisor::on_health_result(const item::HealthResult& result) {
    probe_in_flight_ = false;
    if (!is_current(result.generation) || shutting_down_) co_return;
    if (result.fallback) {
        // A failed fallback probe is no failure: the engine may still be starting.
        if (result.healthy && state_ == EngineState::Starting) {
            log::info(kTarget, "[Supervisor] No startup protocol seen; /api/health says ready");
            mark_ready();
        }
        co_return;
    }
    if (!watching()) co_return;
    if (result.healthy) {
        if (state_ == EngineState::Unhealthy) log::info(kTarget, "[Supervisor] Backend recovered");
        state_ = EngineState::Running;
        message_.reset();
        health_failures_ = 0;
        // Set again only after a failed check has cleared it, so it marks the start of the current
        // healthy stretch.
        if (!healthy_since_) healthy_since_ = clock_->now();
        // With a refill time of 10 min, an engine healthy since 12:00 gets its budget back at the
        // first good check from 12:10 on. One failed check starts the count anew.
        if (restart_attempts_ > 0 &&
            clock_->now() - *healthy_since_ >= settings_.budget_refill_time) {
            log::info(kTarget, "[Supervisor] Healthy for {}; restart budget replenished",
                      text::compact_duration(settings_.budget_refill_time));
            restart_attempts_ = 0;
        }
        publish();
        co_return;
    }
    healthy_since_.reset();
    ++health_failures_;
    log::warn(kTarget, "[Supervisor] Health check failed ({}/{})", health_failures_,
              settings_.health_failure_threshold);
    // With a threshold of 3, failures 1 and 2 leave the state as it is; the third sets Unhealthy
    // and stops the engine. A good check in between resets the count to 0.
    if (health_failures_ < settings_.health_failure_threshold) {
        publish();
        co_return;
    }
    state_ = EngineState::Unhealthy;
    // Published before the stop, which may take the whole grace period.
    publish();
    if (health_failures_ == settings_.health_failure_threshold) {
        co_await stop_engine(settings_.stop_grace);
        record_failure("Backend stopped responding");
        schedule_restart();
    }
}

awaitable<void> Supervisor::on_exit(const item::ExitNotice& notice) {
    // An engine the supervisor stopped itself has no record any more.
    if (!is_current(notice.generation)) co_return;
    // Done first, so the statuses published below carry no pid or uptime of the dead engine.
    forget_engine();
    host_->clear_lock();
    host_->announce_termination(notice.exit_code);
    // Read now, because `record_failure` overwrites the state.
    const bool while_starting = state_ == EngineState::Starting;
    log::warn(kTarget, "[Supervisor] Sidecar exited with code {}",
              exit_code_text(notice.exit_code));

    // This exit code and the next one end in Crashed with no automatic restart; the other exits go
    // through `schedule_restart`.
    if (notice.exit_code == contract::kExitMigrationFailed) {
        record_failure("Vault migration failed — see logs");
    } else if (notice.exit_code == contract::kExitPortTaken) {
        auto holders = co_await run_blocking(&EngineHost::describe_port_holders);
        // Covers both a listing that failed and one that found nobody.
        const std::string who = holders && *holders ? **holders : std::string("another process");
        record_failure(fmt::format("Port {} is used by {}", process::kEnginePort, who));
    } else if (notice.exit_code) {
        record_failure(fmt::format("Backend exited unexpectedly (code {})", *notice.exit_code));
        schedule_restart();
    } else {
        record_failure("Backend was terminated by a signal");
        schedule_restart();
    }
    // An engine that was already running had its readiness announced, so only an interrupted
    // startup is answered here.
    if (while_starting) host_->announce_readiness(false);
}

// ---- Failing, restarting, stopping ----

awaitable<void> Supervisor::fail(const std::string& text) {
    log::warn(kTarget, "[Supervisor] {}", text);
    // Stopping first drops the engine record, so the Crashed status goes out without a pid.
    co_await stop_engine(settings_.stop_grace);
    record_failure(text);
    host_->announce_readiness(false);
    schedule_restart();
}

void Supervisor::schedule_restart() {
    if (shutting_down_) return;
    const std::uint32_t budget = settings_.restart_budget;
    // With a budget of 3, the calls that find 0, 1 and 2 attempts each schedule a restart; the one
    // that finds 3 gives up and leaves the state Crashed.
    if (restart_attempts_ >= budget) {
        log::error(kTarget, "[Supervisor] {} automatic restarts failed; giving up", budget);
        record_failure(
            fmt::format("Backend failed {} automatic restarts. Use Restart to try again.", budget));
        return;
    }
    // Computed before the increment, so the first restart uses the delay for attempt 0 although
    // the log calls it attempt 1.
    const Duration delay = restart_delay(settings_, restart_attempts_);
    ++restart_attempts_;
    const std::uint64_t epoch = ++start_epoch_;
    restart_pending_ = true;
    // The message from `record_failure` is kept, so the UI can show the reason during the delay;
    // `start` clears it.
    state_ = EngineState::Starting;
    phase_ = "restarting";
    publish();
    log::info(kTarget, "[Supervisor] Restarting backend (attempt {}/{}) in {}", restart_attempts_,
              budget, text::compact_duration(delay));
    // The delay runs in a side task, so the loop can go on handling requests such as a stop or a
    // manual restart.
    spawn_side_task([](std::shared_ptr<Clock> clock, std::shared_ptr<SupervisorQueue> queue,
                       Duration delay, std::uint64_t epoch) -> awaitable<void> {
        co_await clock->sleep_for(delay);
        queue->push(item::RestartDue{epoch});
    }(clock_, queue_, delay, epoch));
}

awaitable<void> Supervisor::on_restart_due(std::uint64_t epoch) {
    // A later start, stop or restart has moved the epoch on.
    if (!restart_pending_ || epoch != start_epoch_ || shutting_down_) co_return;
    restart_pending_ = false;
    co_await start(false);
}

awaitable<bool> Supervisor::wait_for_exit(const EngineRecord& engine, Duration limit) {
    using namespace asio::experimental::awaitable_operators;
    // The first of the two to finish cancels the other. The answer is then read from the signal,
    // so an exit that coincides with the limit still counts.
    if (!engine.exited->is_set()) co_await (engine.exited->wait() || clock_->sleep_for(limit));
    co_return engine.exited->is_set();
}

awaitable<void> Supervisor::stop_engine(Duration grace) {
    // Forgetting comes before the first await, so the exit notice this stop causes is stale and
    // `on_exit` will not treat it as a crash. The local record keeps the process object alive
    // through both waits.
    std::optional<EngineRecord> forgotten = forget_engine();
    if (!forgotten) co_return;
    EngineRecord& engine = *forgotten;

    // Closing standard input is the request to stop; the kill follows only when the grace period
    // runs out.
    engine.process->close_stdin();
    if (co_await wait_for_exit(engine, grace)) {
        log::info(kTarget, "[Supervisor] Sidecar pid {} stopped", engine.pid);
    } else {
        log::warn(kTarget,
                  "[Supervisor] Sidecar pid {} still running {} after stdin closed; killing",
                  engine.pid, text::compact_duration(grace));
        engine.process->kill();
        // Also bounded, so one stop takes at most about the grace period plus the kill wait.
        co_await wait_for_exit(engine, settings_.kill_wait);
    }
    host_->clear_lock();
}

awaitable<void> Supervisor::stop_for_shutdown(item::StopRequest& request) {
    // From here on, starts, probes and restarts are refused until a resume request clears the
    // flag.
    shutting_down_ = true;
    restart_pending_ = false;
    ++start_epoch_;
    // Stopping an engine removes the lock; without one a stale lock still goes, once.
    if (engine_)
        co_await stop_engine(settings_.shutdown_grace);
    else
        host_->clear_lock();
    state_ = EngineState::Stopped;
    message_.reset();
    phase_.reset();
    publish();
    // Confirmed last, after the status is published, so a caller released by the future already
    // reads Stopped.
    if (request.reply) request.reply->set_value();
}

}  // namespace brevant
