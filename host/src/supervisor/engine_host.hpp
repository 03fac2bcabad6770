#pragma once
// Everything the supervisor needs from the world outside its own record. The host implements it
// with real processes, sockets and events; tests implement it with scripted fakes.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "supervisor/status.hpp"

namespace brevant {

// A ready-to-spawn engine command.
struct EngineCommand {
    std::filesystem::path program;
    std::filesystem::path working_dir;
    // Added to the host's own environment (everything else is inherited).
    std::vector<std::pair<std::string, std::string>> env;
};

// What a spawned engine reports back. Called from any thread, possibly after the supervisor
// has let go of the engine; the supervisor tags them with the engine's generation.
struct EngineOutput {
    // Output lines that may be protocol lines ("BREVANT_..."), cleaned of CR/LF.
    std::function<void(std::string line)> on_protocol_line;
    // The process has ended; its exit code, or nullopt when it ended without one (a signal).
    std::function<void(std::optional<int> exit_code)> on_exit;
};

// One running engine process.
class EngineProcess {
  public:
    virtual ~EngineProcess() = default;
    virtual std::uint32_t pid() const = 0;
    // Drops the writing end of its standard input: the engine's request to exit.
    virtual void close_stdin() = 0;
    // Ends the engine and everything it started, now.
    virtual void kill() = 0;
};

class EngineHost {
  public:
    virtual ~EngineHost() = default;

    // 1. The engine command, or the text saying why there is none.
    virtual std::expected<EngineCommand, std::string> build_engine_command() = 0;
    // 2. Frees port 2020 from stale engines of ours; nullopt when free, else who holds it.
    // Blocking.
    virtual std::optional<std::string> reclaim_port() = 0;
    // 3. Who listens on port 2020, or nullopt. Blocking.
    virtual std::optional<std::string> describe_port_holders() = 0;
    // 4. One health probe of the engine.
    virtual boost::asio::awaitable<bool> probe_health() = 0;
    // 5. "process-state-changed".
    virtual void publish_status(const EngineStatus& status) = 0;
    // 6. "backend-ready".
    virtual void announce_readiness(bool ready) = 0;
    // 7. "backend-terminated".
    virtual void announce_termination(std::optional<int> exit_code) = 0;
    // 8, 9. sidecar.lock.
    virtual void write_lock(std::uint32_t pid) = 0;
    virtual void clear_lock() = 0;

    // Starts a built command with three pipes (the operating-system half of a start); the error
    // text is what the user sees ("Failed to spawn sidecar: ...").
    [[nodiscard]] virtual std::expected<std::unique_ptr<EngineProcess>, std::string> spawn(
        const EngineCommand& command, EngineOutput output) = 0;
};

}  // namespace brevant
