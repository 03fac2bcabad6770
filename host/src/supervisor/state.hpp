#pragma once
// Engine supervision as the rest of the host sees it: the host-wide handle `SupervisorState` and
// the requests that go through it. The supervisor itself is in supervisor.hpp.
#include <boost/json/value.hpp>
#include <memory>
#include <mutex>

#include "app/context.hpp"
#include "supervisor/supervisor.hpp"

namespace brevant {

class SupervisorState {
  public:
    // The supervisor counts as started once the slot holds a handle.
    bool started() const { return handle() != nullptr; }
    std::shared_ptr<SupervisorHandle> handle() const;
    // Fills the slot; false (and the slot unchanged) when it already holds a handle.
    bool install(std::shared_ptr<SupervisorHandle> handle);

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<SupervisorHandle> handle_;
};

// get_process_status: the engine status object ("stopped" while the supervisor is not started).
boost::json::value process_status(const SupervisorState& state);

// restart_backend: queues a manual restart when the supervisor runs, else does nothing.
void request_manual_restart(SupervisorState& state);

// Start and resume requests (an update install that failed resumes, then starts again).
void request_start(SupervisorState& state);
void request_resume(SupervisorState& state);

// The exit path: asks the supervisor to stop the engine and waits at most its stop wait (8 s).
// Blocks the calling thread; never call it from the async runtime's workers.
void stop_engine_and_wait(SupervisorState& state);

// The setup step: creates the supervisor, queues its first start and fills the slot.
void start_supervisor(HostContext& host);

// The same with another engine host and settings (test builds).
void start_supervisor(HostContext& host, std::shared_ptr<EngineHost> engine_host,
                      SupervisorSettings settings);

}  // namespace brevant
