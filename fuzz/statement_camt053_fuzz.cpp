// camt.053 statements through the XML parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/camt053.hpp"

// Hands the raw input to the camt.053 parser as a view without copying and ignores the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)brevant::engine::statements::parse_camt053(bytes);
    return 0;
}
