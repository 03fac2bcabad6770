#pragma once
// The float hot wallet's endpoints under /api/float.
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::float_wallet {

std::expected<void, std::string> register_float_endpoints(server::Router& router, Services& s);

}  // namespace brevant::engine::float_wallet
