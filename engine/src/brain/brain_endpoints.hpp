#pragma once
// The brain: prompts and signal checks answered by the AI model named in the settings, and the
// health of the engine's own analytics.
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::brain {

std::expected<void, std::string> register_brain_endpoints(server::Router& router, Services& s);

}  // namespace brevant::engine::brain
