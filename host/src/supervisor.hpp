#pragma once
// Engine supervision: the host-wide handle `SupervisorState` and the entry points the rest of the
// host calls. (Placeholder until engine supervision lands: nothing is started.)
#include <boost/json/value.hpp>

#include "host_context.hpp"

namespace brevant {

class SupervisorState {
public:
    // The supervisor counts as started once the slot holds a handle.
    bool started() const { return false; }
};

// get_process_status: the engine status object ("stopped" while the supervisor is not started).
boost::json::value process_status(const SupervisorState& state);

// restart_backend: queues a manual restart when the supervisor runs, else does nothing.
void request_manual_restart(SupervisorState& state);

// Start and resume requests (an update install that failed resumes, then starts again).
void request_start(SupervisorState& state);
void request_resume(SupervisorState& state);

// The exit path: asks the supervisor to stop the engine and waits at most its stop wait.
void stop_engine_and_wait(SupervisorState& state);

// The setup step: creates the supervisor, queues its first start and fills the slot.
void start_supervisor(HostContext& host);

}  // namespace brevant
