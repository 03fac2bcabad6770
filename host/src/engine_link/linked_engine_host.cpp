/*
 * Connects the supervisor's abstract engine host to the real system, mostly by forwarding.
 * Commands, port reclaim, lock file and health probe go to the free functions of this namespace,
 * processes to the platform layer, and state changes to the event sink as named events with JSON
 * payloads.
 */
#include "engine_link/linked_engine_host.hpp"

#include <boost/json/value.hpp>

#include "engine_link/launch.hpp"
#include "engine_link/reclaim.hpp"
#include "platform/dirs.hpp"
#include "platform/engine_process.hpp"

namespace brevant {

// The sink is kept by reference, so it must outlive this object.
LinkedEngineHost::LinkedEngineHost(EventSink& events, boost::asio::any_io_executor io,
                                   EngineHostOptions options)
    : events_(events), io_(std::move(io)), options_(std::move(options)) {}

std::expected<EngineCommand, std::string> LinkedEngineHost::build_engine_command() {
    // The brevant:: qualifier is needed here and in the forwarders below: the member's name hides
    // the free function. The executable lookup may have failed; its error travels inside
    // LaunchPaths and is reported there.
    return brevant::build_engine_command(LaunchPaths{
        .executable = platform::current_executable(),
        .data_dir = options_.data_dir.empty() ? platform::host_data_dir() : options_.data_dir,
        .program_override = options_.program,
    });
}

std::optional<std::string> LinkedEngineHost::reclaim_port() {
    return brevant::reclaim_port();
}
std::optional<std::string> LinkedEngineHost::describe_port_holders() {
    return brevant::describe_port_holders();
}

boost::asio::awaitable<bool> LinkedEngineHost::probe_health() {
    // Not a coroutine itself: the endpoint is copied into the returned awaitable, which therefore
    // does not depend on options_.
    return brevant::probe_health(options_.health);
}

void LinkedEngineHost::publish_status(const EngineStatus& status) {
    events_.emit("process-state-changed", to_json(status));
}

void LinkedEngineHost::announce_readiness(bool ready) {
    events_.emit("backend-ready", boost::json::value(ready));
}

void LinkedEngineHost::announce_termination(std::optional<int> exit_code) {
    // A missing exit code is sent as JSON null, which keeps it apart from exit code 0.
    events_.emit("backend-terminated",
                 exit_code ? boost::json::value(*exit_code) : boost::json::value(nullptr));
}

void LinkedEngineHost::write_lock(std::uint32_t pid) {
    brevant::write_lock(pid);
}
void LinkedEngineHost::clear_lock() {
    brevant::clear_lock();
}

std::expected<std::unique_ptr<EngineProcess>, std::string> LinkedEngineHost::spawn(
    const EngineCommand& command, EngineOutput output) {
    return platform::spawn_engine(command, std::move(output), io_);
}

}  // namespace brevant
