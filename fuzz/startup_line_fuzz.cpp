// The engine's standard output as the host reads it: bytes cut into lines, cleaned, and the
// start-up protocol lines recognised.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine_link/output_lines.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the chunk size, as reads of a pipe come in pieces.
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    brevant::OutputLineSplitter splitter;
    std::size_t seen = 0;
    auto on_line = [&](std::string_view raw) {
        seen += raw.size();
        const std::string line = brevant::clean_output_line(raw);
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        (void)brevant::contract::trim_unicode(line);
        if (brevant::is_protocol_candidate(line)) (void)brevant::contract::parse_startup_line(line);
    };
    for (std::size_t at = 0; at < text.size(); at += chunk)
        splitter.feed(text.substr(at, chunk), on_line);
    splitter.finish(on_line);
    FUZZ_CHECK(seen <= text.size());
    return 0;
}
