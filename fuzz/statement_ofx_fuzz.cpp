// OFX 1.x / 2.x and QFX statements: any bytes are read or refused, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/ofx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto r = brevant::engine::statements::parse_ofx(bytes);
    if (r) {
        for (const auto& row : r->rows) (void)row.amount.to_string();
    }
    return 0;
}
