// Whatever answers on the engine's port, judged by the health probe's status-line check.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine_link/health.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)brevant::is_healthy_status_line(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
