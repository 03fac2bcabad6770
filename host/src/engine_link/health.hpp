#pragma once
// The engine health probe: one fixed HTTP/1.1 request over a fresh loopback connection, judged
// by the status line alone. `backend_health` runs one on demand.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "bridge/command_result.hpp"
#include "engine_link/process_tree.hpp"

namespace brevant {

struct HealthEndpoint {
    // On 127.0.0.1.
    std::uint16_t port = process::kEnginePort;
    // For the whole exchange: connecting, sending and reading.
    std::chrono::steady_clock::duration time_limit = std::chrono::seconds(5);
};

// The exact request bytes.
std::string health_request(const HealthEndpoint& endpoint);

// True when the answer's status line says HTTP with a 2xx status.
bool is_healthy_status_line(std::string_view answer);

// True when the engine answered 2xx within the time limit. Never fails, never logs.
boost::asio::awaitable<bool> probe_health(HealthEndpoint endpoint = {});

// Resolves "status: healthy" when one probe run now finds the engine ready, else rejects
// "unreachable".
void engine_health(HostContext& host, Reply reply);

}  // namespace brevant
