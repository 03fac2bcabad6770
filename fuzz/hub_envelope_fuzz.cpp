// Hub frames as a WebSocket client sends them: whatever parses must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "hub/envelope.hpp"

using namespace brevant::engine::hub;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto envelope = parse_envelope(text);
    if (!envelope) return 0;
    const auto again = parse_envelope(serialize_envelope(*envelope));
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->type == envelope->type && again->from == envelope->from &&
               again->message == envelope->message &&
               again->key.value_or("") == envelope->key.value_or(""));
    return 0;
}
