#pragma once
// GET /api/float/mirror: the Signal Mirror's settings and state for the open vault.
#include <expected>
#include <memory>
#include <string>

#include "float/float_context.hpp"
#include "server/router.hpp"

namespace brevant::engine::float_wallet {

std::expected<void, std::string> register_mirror_endpoints(
    server::Router& router, const std::shared_ptr<FloatContext>& ctx);

// Called once a withdrawal or swap has opened the open vault's seed with its passphrase.
void note_keys_loaded(FloatContext& ctx);

}  // namespace brevant::engine::float_wallet
