#pragma once
// The crypto exchange screens' endpoints under /api/crypto/.
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::exchange {

std::expected<void, std::string> register_exchange_endpoints(server::Router& router, Services& s);

}  // namespace brevant::engine::exchange
