// Format detection and the whole read, under each accepted file name ending.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/detect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brevant::engine::statements;
    if (size == 0) return 0;
    const char* names[] = {"s.csv", "s.ofx", "s.qfx", "s.qif",
                           "s.txt", "s.xml", "s.sta", "s.mt940"};
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    (void)parse_statement(names[data[0] & 7], bytes);
    return 0;
}
