// The JSON body of POST /api/token, read the way the sign-in endpoint reads it, then booked with
// the throttle.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "auth/login_throttle.hpp"
#include "auth/token_endpoints.hpp"
#include "fuzz_support.hpp"
#include "server/http.hpp"

using namespace brevant::engine;

// Takes one request body through JSON parsing, the two member reads and the name length limit,
// then books the attempt with a throttle. The throttle and its clock are static, so attempts from
// earlier inputs still count and the 64-name cap is tested under a growing history.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auth::LoginThrottle throttle({.max_names = 64});
    static auto now = auth::LoginThrottle::Clock::now();
    server::Request request;
    request.body.assign(reinterpret_cast<const char*>(data), size);
    auto body = server::parse_object_body(request);
    if (!body) {
        FUZZ_CHECK(body.error().status == server::http::status::bad_request);
        return 0;
    }
    auto username = server::text_member(*body, "username");
    auto password = server::text_member(*body, "password");
    if (!username || !password || !*username) return 0;
    if ((*username)->size() > auth::kMaxUserNameBytes) return 0;
    // Simulated time moves a quarter second per booked attempt, so four of them span one second
    // without any real waiting.
    now += std::chrono::milliseconds(250);
    if (!throttle.reserve(**username, now) && password->value_or("") == "right")
        throttle.succeeded(**username);
    FUZZ_CHECK(throttle.tracked_names() <= 64);
    return 0;
}
