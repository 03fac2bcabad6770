#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::logs {

// /api/wallets/LogList and GetLogContent: the log files the logs screen shows, by name only.
std::expected<void, std::string> register_logs_endpoints(server::Router& router,
                                                         Services& services);

}  // namespace brevant::engine::logs
