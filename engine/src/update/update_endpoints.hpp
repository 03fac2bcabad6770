#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::update {

// /api/Update/*: the engine's own view of releases for the Updates card.
std::expected<void, std::string> register_update_endpoints(server::Router& router,
                                                           Services& services);

// One release check now, as the scheduled job runs it: what was found, or why nothing was.
boost::asio::awaitable<std::expected<std::string, std::string>> check_release_now(
    boost::asio::thread_pool& pool);

}  // namespace brevant::engine::update
