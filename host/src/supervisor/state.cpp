/*
 * Keeps the host's single supervisor handle and forwards requests to it. Starting builds a
 * supervisor, installs its handle in the state, runs it and queues the first start. Before that,
 * requests do nothing and the status is a default one.
 */
#include "supervisor/state.hpp"

#include <boost/asio/strand.hpp>

#include "base/log.hpp"
#include "base/runtime.hpp"
#include "engine_link/linked_engine_host.hpp"

namespace brevant {

std::shared_ptr<SupervisorHandle> SupervisorState::handle() const {
    // The lock covers only the copy; the caller's shared pointer keeps the handle alive while it
    // is used unlocked.
    std::lock_guard lock(mutex_);
    return handle_;
}

bool SupervisorState::install(std::shared_ptr<SupervisorHandle> handle) {
    std::lock_guard lock(mutex_);
    // The first handle wins. Test and store share one lock, so two callers cannot both succeed.
    if (handle_) return false;
    handle_ = std::move(handle);
    return true;
}

boost::json::value process_status(const SupervisorState& state) {
    const auto handle = state.handle();
    return to_json(handle ? handle->status() : EngineStatus{});
}

void request_manual_restart(SupervisorState& state) {
    if (auto handle = state.handle()) handle->request_manual_restart();
}

void request_start(SupervisorState& state) {
    if (auto handle = state.handle()) handle->request_start();
}

void request_resume(SupervisorState& state) {
    if (auto handle = state.handle()) handle->request_resume();
}

void stop_engine_and_wait(SupervisorState& state) {
    if (auto handle = state.handle()) handle->stop_and_wait();
}

void start_supervisor(HostContext& host) {
    start_supervisor(
        host, std::make_shared<LinkedEngineHost>(host.events, host.runtime.io().get_executor()),
        SupervisorSettings{});
}

void start_supervisor(HostContext& host, std::shared_ptr<EngineHost> engine_host,
                      SupervisorSettings settings) {
    // Checked before anything starts: a second supervisor must never get to launch an engine.
    if (host.supervisor.started()) {
        log::error(log::target::kSupervisor, "[Supervisor] Supervisor already started");
        return;
    }
    // The strand keeps the supervisor's handlers from running concurrently, while blocking work
    // gets a separate executor.
    auto supervisor = Supervisor::create(
        std::move(engine_host), std::make_shared<SteadyClock>(), std::move(settings),
        boost::asio::make_strand(host.runtime.io()), host.runtime.blocking().get_executor());
    // Catches a start that slipped in after the check above. Installing comes before run(), so the
    // losing supervisor is never run.
    if (!host.supervisor.install(supervisor->handle())) {
        log::error(log::target::kSupervisor, "[Supervisor] Supervisor already started");
        return;
    }
    supervisor->run();
    supervisor->handle()->request_start();
}

}  // namespace brevant
