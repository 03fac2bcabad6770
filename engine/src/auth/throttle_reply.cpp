/*
 * Builds the 429 answer, giving the same whole number of seconds in the sentence, in the problem's
 * values and in the Retry-After header.
 */
#include "auth/throttle_reply.hpp"

#include <fmt/format.h>

namespace brevant::engine::auth {

server::Response throttled_reply(std::chrono::seconds retry_after) {
    const auto seconds = retry_after.count();
    auto r = server::problem(server::http::status::too_many_requests,
                             fmt::format("Too many attempts — try again in {} s", seconds),
                             "auth.throttled", boost::json::object{{"seconds", seconds}});
    r.headers.emplace_back("Retry-After", std::to_string(seconds));
    return r;
}

}  // namespace brevant::engine::auth
