// Excel tester reports: the bytes as a whole workbook (zip reader, inflate), and the bytes as the
// worksheet of a well-formed stored archive, so the cell grid is reached past the checksums.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backtest/tester_report.hpp"

namespace {

// Runs each input through the workbook reader twice, first as the archive itself and then as the
// sheet inside a zip built here. The put helpers write little-endian integers, stored_zip
// assembles the archive with correct checksums and sizes, and read carries the resulting rows on
// to the report parser.
void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first: 0x04034b50 comes out as the bytes 50 4B 03 04, the zip local header signature.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip of stored entries, central directory and end record included.
std::string stored_zip(const std::pair<std::string_view, std::string_view> (&entries)[3]) {
    std::string out, dir;
    for (const auto& [name, body] : entries) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
        // Taken before the local header is appended, because the central directory must point at
        // the header's first byte; the first entry gets 0.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(body.size());
        put32(out, 0x04034b50);
        // Version needed 2.0, then flags, method, time and date; method 0 means stored, which is
        // why both size fields below hold the same value.
        for (unsigned v : {20u, 0u, 0u, 0u, 0u}) put16(out, v);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<unsigned>(name.size()));
        put16(out, 0);
        out += name;
        out += body;
        put32(dir, 0x02014b50);
        for (unsigned v : {20u, 20u, 0u, 0u, 0u, 0u}) put16(dir, v);
        put32(dir, crc);
        put32(dir, size);
        put32(dir, size);
        put16(dir, static_cast<unsigned>(name.size()));
        for (unsigned v : {0u, 0u, 0u, 0u}) put16(dir, v);
        put32(dir, 0);
        put32(dir, offset);
        dir += name;
    }
    const auto dir_offset = static_cast<std::uint32_t>(out.size());
    out += dir;
    put32(out, 0x06054b50);
    // Two disk numbers, then the entry count for this disk and in total; the 3 must match the
    // array size in the signature.
    for (unsigned v : {0u, 0u, 3u, 3u}) put16(out, v);
    put32(out, static_cast<std::uint32_t>(dir.size()));
    put32(out, dir_offset);
    put16(out, 0);
    return out;
}

constexpr std::string_view kWorkbook =
    "<workbook><sheets><sheet name=\"Report\" sheetId=\"1\"/></sheets></workbook>";
constexpr std::string_view kStrings =
    "<sst><si><t>Strategy Tester Report</t></si><si><t>Symbol:</t></si><si><t>EURUSD</t></si>"
    "<si><t>Time</t></si><si><t>Deal</t></si><si><t>Type</t></si><si><t>Profit</t></si></sst>";

void read(std::string_view bytes) {
    namespace bt = brevant::engine::backtest;
    auto rows = bt::workbook_rows(bytes);
    if (rows) (void)bt::run_from_report(*rows, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    read(bytes);
    // The temporary archive lives until the end of this full expression, so the view read receives
    // stays valid throughout the call.
    read(stored_zip({{"xl/workbook.xml", kWorkbook},
                     {"xl/sharedStrings.xml", kStrings},
                     {"xl/worksheets/sheet1.xml", bytes}}));
    return 0;
}
