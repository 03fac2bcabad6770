/*
 * Cuts one named part out of a multipart body without copying its content. The opening boundary
 * line supplies the delimiter, and the parts are then walked in order, their headers read for a
 * name and a file name. The first part with the wanted name is returned, and its bytes stay valid
 * as long as the body does.
 */
#include "backtest/multipart.hpp"

#include <cctype>

namespace brevant::engine::backtest {

namespace {

constexpr std::size_t kMaxBoundary = 200;

// The value of `key="…"` in a Content-Disposition line.
std::string quoted_param(std::string_view line, std::string_view key) {
    const std::string needle = std::string(key) + "=\"";
    std::size_t at = 0;
    while ((at = line.find(needle, at)) != std::string_view::npos) {
        // The key must start a parameter; otherwise a search for name would also match the end of
        // filename.
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == ';') {
            const auto start = at + needle.size();
            const auto end = line.find('"', start);
            if (end == std::string_view::npos) return {};
            return std::string(line.substr(start, end - start));
        }
        at += needle.size();
    }
    return {};
}

}  // namespace

std::expected<UploadedFile, Refusal> multipart_file(std::string_view body, std::string_view field) {
    const Refusal bad{
        "The upload is not a multipart form with a file.", "upload.not_multipart", {}};
    const auto eol = body.find("\r\n");
    if (!body.starts_with("--") || eol == std::string_view::npos || eol > kMaxBoundary + 2)
        return std::unexpected(bad);
    // The line break before a boundary belongs to the delimiter, so it is not counted as file
    // content. A first line of "--abc" gives "\r\n--abc".
    const std::string delimiter = "\r\n" + std::string(body.substr(0, eol));
    std::size_t pos = eol + 2;
    while (pos < body.size()) {
        const auto head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string_view::npos) break;
        const auto headers = body.substr(pos, head_end - pos);
        const auto content_start = head_end + 4;
        const auto next = body.find(delimiter, content_start);
        if (next == std::string_view::npos) break;
        std::string name, filename;
        std::size_t line_start = 0;
        while (line_start <= headers.size()) {
            auto line_end = headers.find("\r\n", line_start);
            if (line_end == std::string_view::npos) line_end = headers.size();
            auto line = headers.substr(line_start, line_end - line_start);
            // Header names ignore case, and 20 characters are exactly the length of the name
            // sought with its colon. The values are read from the original line, so their case
            // survives.
            std::string lower(line.substr(0, 20));
            for (auto& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.starts_with("content-disposition:")) {
                name = quoted_param(line, "name");
                filename = quoted_param(line, "filename");
            }
            line_start = line_end + 2;
        }
        if (name == field)
            return UploadedFile{filename.empty() ? std::string(field) : filename,
                                body.substr(content_start, next - content_start)};
        pos = next + delimiter.size();
        // Two dashes after a boundary close the form; otherwise the two characters skipped are its
        // line break.
        if (body.substr(pos).starts_with("--")) break;
        pos += 2;
    }
    return std::unexpected(bad);
}

}  // namespace brevant::engine::backtest
