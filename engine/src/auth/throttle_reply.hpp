#pragma once
// The answer to an attempt the throttle refused: 429 at once, with when to try again.
#include <chrono>

#include "server/http.hpp"

namespace brevant::engine::auth {

server::Response throttled_reply(std::chrono::seconds retry_after);

}  // namespace brevant::engine::auth
