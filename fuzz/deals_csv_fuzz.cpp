// The deals history CSV export read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trading_history/deals_csv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)brevant::engine::trading_history::parse_deals_csv(bytes);
    return 0;
}
