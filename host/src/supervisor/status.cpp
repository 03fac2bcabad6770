/*
 * Turns an engine status into the JSON value sent to the UI. `to_json` builds the object and takes
 * the state word from `state_text`; neither keeps any state.
 */
#include "supervisor/status.hpp"

#include <boost/json.hpp>

namespace brevant {

std::string_view state_text(EngineState state) {
    switch (state) {
        case EngineState::Stopped:
            return "stopped";
        case EngineState::Starting:
            return "starting";
        case EngineState::Running:
            return "running";
        case EngineState::Unhealthy:
            return "unhealthy";
        case EngineState::Crashed:
            return "crashed";
    }
    // Reached just for a value outside the enumerators; without a `default` the compiler can warn
    // when a new state lacks a case.
    return "stopped";
}

boost::json::value to_json(const EngineStatus& status) {
    boost::json::object o;
    o["state"] = state_text(status.state);
    o["pid"] = status.pid ? boost::json::value(*status.pid) : boost::json::value(nullptr);
    o["uptime_secs"] =
        status.uptime_secs ? boost::json::value(*status.uptime_secs) : boost::json::value(nullptr);
    o["restart_count"] = status.restart_count;
    o["message"] =
        status.message ? boost::json::value(*status.message) : boost::json::value(nullptr);
    o["phase"] = status.phase ? boost::json::value(*status.phase) : boost::json::value(nullptr);
    return o;
}

}  // namespace brevant
