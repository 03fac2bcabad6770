// HID reports as a device (or something posing as one) sends them, put back together into a
// response; and any APDU framed and reassembled comes back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.hpp"
#include "ledger/framing.hpp"

using namespace brevant::ledger;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    // Reports of the size the first byte says (short reads included), as read from the device.
    const std::size_t report = 1 + data[0] % kPacketSize;
    ResponseAssembler assembler;
    for (std::size_t at = 0; at < input.size(); at += report) {
        auto done = assembler.feed(input.subspan(at, std::min(report, input.size() - at)));
        if (!done || *done) break;
    }
    FUZZ_CHECK(assembler.response().size() <= kMaxApduLength);

    auto packets = frame_apdu(input);
    if (!packets) return 0;
    ResponseAssembler back;
    bool complete = false;
    for (const auto& packet : *packets) {
        auto done = back.feed(packet);
        FUZZ_CHECK(done);
        complete = *done;
    }
    FUZZ_CHECK(complete);
    FUZZ_CHECK(std::vector<std::uint8_t>(input.begin(), input.end()) == back.response());
    return 0;
}
