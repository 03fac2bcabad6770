// The trading terminal's HTML account history report through the HTML parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trading_history/html_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)brevant::engine::trading_history::parse_history_html(bytes);
    return 0;
}
