// The trading terminal's account history report in its XML spreadsheet form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trading_history/spreadsheet_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)brevant::engine::trading_history::parse_history_spreadsheet(bytes);
    return 0;
}
