#pragma once
// The engine status object: what `get_process_status` answers and "process-state-changed" carries.
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevant {

enum class EngineState { Stopped, Starting, Running, Unhealthy, Crashed };

// "stopped", "starting", "running", "unhealthy", "crashed".
std::string_view state_text(EngineState state);

struct EngineStatus {
    EngineState state = EngineState::Stopped;
    std::optional<std::uint32_t> pid;
    std::optional<std::uint64_t> uptime_secs;
    std::uint32_t restart_count = 0;
    std::optional<std::string> message;
    std::optional<std::string> phase;

    bool operator==(const EngineStatus&) const = default;
};

// Members in the order the UI reads them: state, pid, uptime_secs, restart_count, message, phase.
boost::json::value to_json(const EngineStatus& status);

}  // namespace brevant
