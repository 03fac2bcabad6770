#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::jobs {

// /api/jobs: the scheduled jobs, run now, stop, switch off and on, change a schedule. Starts the
// scheduler.
std::expected<void, std::string> register_jobs_endpoints(server::Router& router,
                                                         Services& services);

}  // namespace brevant::engine::jobs
