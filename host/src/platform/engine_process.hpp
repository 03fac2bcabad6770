#pragma once
// Starting the engine as an operating-system process: three pipes, its own process group, and
// killed with everything in that group when the host goes away.
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "supervisor/engine_host.hpp"

namespace brevant::platform {

// The running host's executable file.
[[nodiscard]] std::expected<std::filesystem::path, std::string> current_executable();

// Spawns `command` with BREVANT_PARENT_PID added. Its standard output and error are read on
// `io`, logged line by line ("[Brevant.NET] ", "[Brevant.NET ERR] "), and the protocol candidates
// passed to `output`; its end is reported through `output` as well.
[[nodiscard]] std::expected<std::unique_ptr<EngineProcess>, std::string> spawn_engine(
    const EngineCommand& command, EngineOutput output, boost::asio::any_io_executor io);

}  // namespace brevant::platform
