// SWIFT MT940 statements.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/mt940.hpp"

// Passes the raw input to the MT940 parser as a view and drops the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)brevant::engine::statements::parse_mt940(bytes);
    return 0;
}
