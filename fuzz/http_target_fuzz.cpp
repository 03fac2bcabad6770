// Request targets and query strings as a client sends them, and the Host and Origin headers the
// guard reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "server/guard.hpp"
#include "server/router.hpp"
#include "server/url.hpp"

using namespace brevant::engine::server;

namespace {

// The table is built once, on the first call, and reused for later inputs. Its handlers are left
// empty because the harness looks routes up without calling them. One route has a path parameter,
// and one is POST while lookups ask for GET.
const Router& router() {
    static const Router r = [] {
        Router out;
        Handler none;
        (void)out.add(http::verb::get, "/api/health", Access::Public, none);
        (void)out.add(http::verb::get, "/api/wallets/GetGlobalProp/{name}", Access::Token, none);
        (void)out.add(http::verb::post, "/api/vault/SwitchVault", Access::Public, none);
        return out;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto target = parse_target(text)) {
        // This must hold whether the NUL arrives raw or percent-encoded, and the query keys and
        // values are held to the same rule.
        FUZZ_CHECK(target->path.find('\0') == std::string::npos);
        for (const auto& [key, value] : target->query)
            FUZZ_CHECK(key.find('\0') == std::string::npos &&
                       value.find('\0') == std::string::npos);
        // Finding no route is a normal outcome; only a match has to carry a handler.
        if (auto match = router().find(http::verb::get, target->path))
            FUZZ_CHECK(match->handler != nullptr);
    }
    (void)percent_decode(text, true);
    (void)host_allowed(text);
    (void)check_origin(text, true);
    return 0;
}
