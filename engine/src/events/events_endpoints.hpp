#pragma once
// The events calendar: event types and the events of a range.
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::events {

std::expected<void, std::string> register_events_endpoints(server::Router& router, Services& s);

}  // namespace brevant::engine::events
