/*
 * Answers supervision calls without running an engine: the status is a fixed "stopped" object
 * whatever the state passed in, the requests and the stop return at once, and starting only writes
 * a log line.
 */
#include "supervisor.hpp"

#include <boost/json.hpp>

#include "log.hpp"

namespace brevant {

boost::json::value process_status(const SupervisorState&) {
    return boost::json::object{{"state", "stopped"}, {"pid", nullptr},    {"uptime_secs", nullptr},
                               {"restart_count", 0}, {"message", nullptr}, {"phase", nullptr}};
}

void request_manual_restart(SupervisorState&) {}

void request_start(SupervisorState&) {}
void request_resume(SupervisorState&) {}

void stop_engine_and_wait(SupervisorState&) {}

void start_supervisor(HostContext&) {
    log::info(log::target::kSupervisor, "[Supervisor] Engine supervision is not part of this build yet");
}

}  // namespace brevant
