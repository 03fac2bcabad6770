#pragma once
// The bots: records, scheduling switches, strategy runs with their logs, recommended orders.
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::bots {

std::expected<void, std::string> register_bots_endpoints(server::Router& router, Services& s);

}  // namespace brevant::engine::bots
