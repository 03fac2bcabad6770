// Messages the page posts to the host's bridge, down to the decoded command arguments; and the
// hand-over text a second launch sends the running instance.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "bridge/bridge.hpp"
#include "bridge/commands.hpp"
#include "platform/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto request = brevant::bridge::parse_message(text))
        if (const auto* invoke = std::get_if<brevant::bridge::InvokeRequest>(&*request))
            (void)brevant::decode_call(invoke->command, invoke->args);
    (void)brevant::platform::decode_hand_over(text);
    return 0;
}
