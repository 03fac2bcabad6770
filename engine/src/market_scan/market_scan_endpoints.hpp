#pragma once
// The "In the Game" market scan: its state and last result, starting a scan, and the comments
// on its coins.
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::market_scan {

std::expected<void, std::string> register_market_scan_endpoints(server::Router& router,
                                                                Services& s);

}  // namespace brevant::engine::market_scan
