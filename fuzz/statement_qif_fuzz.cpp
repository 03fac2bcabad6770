// QIF statements, with the day order decided by the file and forced either way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/qif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using brevant::engine::statements::parse_qif;
    (void)parse_qif(bytes);
    (void)parse_qif(bytes, {.day_first = true});
    return 0;
}
