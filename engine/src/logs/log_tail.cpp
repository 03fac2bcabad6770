#include "logs/log_tail.hpp"

#include <algorithm>
#include <fstream>

namespace brevant::engine::logs {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

std::expected<std::string, std::string> tail_lines(const std::filesystem::path& path,
                                                   std::size_t lines, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::string("The log file could not be opened."));
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
    std::string text;  // the end of the file, grown backwards chunk by chunk
    std::size_t pos = size;
    std::size_t newlines = 0;
    // A final line break ends the last line; it does not start another.
    bool skip_final = true;
    while (pos > 0 && text.size() < max_bytes) {
        const std::size_t n = std::min({kChunk, pos, max_bytes - text.size()});
        pos -= n;
        std::string chunk(n, '\0');
        in.seekg(static_cast<std::streamoff>(pos));
        in.read(chunk.data(), static_cast<std::streamsize>(n));
        if (in.gcount() != static_cast<std::streamsize>(n))
            return std::unexpected(std::string("The log file could not be read."));
        for (std::size_t i = n; i-- > 0;) {
            if (chunk[i] != '\n') continue;
            if (skip_final && pos + i == size - 1) continue;
            if (++newlines == lines) {
                text.insert(0, chunk, i + 1, std::string::npos);
                return text;
            }
        }
        skip_final = false;
        text.insert(0, chunk);
    }
    if (pos > 0) {
        // Cut at the first line break so no half line starts the text.
        const auto first = text.find('\n');
        text.erase(0, first == std::string::npos ? text.size() : first + 1);
    }
    return text;
}

}  // namespace brevant::engine::logs
