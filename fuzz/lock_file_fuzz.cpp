// The text of sidecar.lock, which any program of the user could have written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine_link/reclaim.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto pid = brevant::reclaim::parse_lock_text(text))
        FUZZ_CHECK(brevant::reclaim::parse_lock_text(std::to_string(*pid)) == pid);
    return 0;
}
