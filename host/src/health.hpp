#pragma once
// The engine health probe behind `backend_health`.
#include "command_result.hpp"
#include "host_context.hpp"

namespace brevant {

// Resolves "status: healthy" when one probe run now finds the engine ready, else rejects
// "unreachable".
void backend_health(HostContext& host, Reply reply);

}  // namespace brevant
