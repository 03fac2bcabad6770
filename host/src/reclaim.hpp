#pragma once
// Port reclaim and the sidecar lock file. (Placeholder until port reclaim lands: the port always
// counts as free and the lock file is not written.)
#include <cstdint>
#include <optional>
#include <string>

namespace brevant {

// Frees TCP port 2020 from stale engines of ours. Blocking: run it on the blocking pool.
// nullopt when the port is free; otherwise the text describing who holds it.
std::optional<std::string> reclaim_port();

// A text describing the processes listening on port 2020, or nullopt. Blocking.
std::optional<std::string> describe_port_holders();

// Records the engine's pid in sidecar.lock in the host data folder; removes the file.
void write_lock(std::uint32_t pid);
void clear_lock();

}  // namespace brevant
