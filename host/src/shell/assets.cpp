/*
 * Answers web view requests from a table of Brotli-compressed files held in memory. serve turns
 * the raw path into a table key through resolve, decompresses that entry, picks a content type
 * from the key or the bytes, and adds the policy to HTML. Paths that match nothing end on the
 * start page, so an error means that page is absent or an entry does not decompress to its
 * recorded size. The table is filled in the constructor and only read afterwards.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "base/result.hpp"
#include "base/text.hpp"

namespace brevant {

namespace {

struct TypeRow {
    std::string_view extension;
    std::string_view type;
};

// The order of rows does not matter: each extension starts with its dot, so none is the ending of
// another. "a.mjs" does not end with ".js", for example.
constexpr std::array<TypeRow, 28> kTypes{{
    {".html", "text/html"},        {".htm", "text/html"},
    {".js", "text/javascript"},    {".mjs", "text/javascript"},
    {".css", "text/css"},          {".json", "application/json"},
    {".map", "application/json"},  {".webmanifest", "application/manifest+json"},
    {".txt", "text/plain"},        {".xml", "application/xml"},
    {".svg", "image/svg+xml"},     {".png", "image/png"},
    {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},         {".webp", "image/webp"},
    {".avif", "image/avif"},       {".ico", "image/x-icon"},
    {".bmp", "image/bmp"},         {".woff", "font/woff"},
    {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
    {".otf", "font/otf"},          {".eot", "application/vnd.ms-fontobject"},
    {".wasm", "application/wasm"}, {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},         {".pdf", "application/pdf"},
}};

// What the bytes look like when the name says nothing.
std::string sniff(std::string_view body) {
    auto starts = [&](std::string_view magic) { return body.starts_with(magic); };
    if (starts("\x89PNG")) return "image/png";
    if (starts("\xFF\xD8\xFF")) return "image/jpeg";
    if (starts("GIF8")) return "image/gif";
    if (starts("wOF2")) return "font/woff2";
    if (starts("wOFF")) return "font/woff";
    if (starts("%PDF")) return "application/pdf";
    // Only the first 256 bytes are lowered and searched, so "<!DOCTYPE HTML" matches too.
    std::string head = text::ascii_lower(body.substr(0, 256));
    // For a head of nothing but white space the search gives npos and the erase empties it; the
    // tests below then fail and the text check decides.
    head.erase(0, head.find_first_not_of(" \t\r\n"));
    if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
    if (head.starts_with("<svg") || head.starts_with("<?xml")) return "image/svg+xml";
    if (head.starts_with("{") || head.starts_with("[")) return "application/json";
    // Control bytes other than line breaks and tabs mark the body as binary. The unsigned
    // parameter matters: bytes of 0x80 and above, as in UTF-8 text, would be negative as signed
    // char and fail. An empty body passes and becomes text/plain.
    const bool text = std::all_of(
        body.begin(), body.begin() + std::min<std::size_t>(body.size(), 512),
        [](unsigned char c) { return c >= 0x20 || c == '\n' || c == '\r' || c == '\t'; });
    return text ? "text/plain" : "application/octet-stream";
}

}  // namespace

std::string content_type_for(std::string_view path, std::string_view body) {
    const auto slash = path.rfind('/');
    // "/img/Logo.PNG" becomes "logo.png", so the match ignores case.
    const std::string name =
        text::ascii_lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
    for (const auto& row : kTypes) {
        if (name.ends_with(row.extension)) {
            const bool textual = row.type.starts_with("text/") || row.type == "application/json" ||
                                 row.type == "image/svg+xml" ||
                                 row.type == "application/manifest+json";
            return std::string(row.type) + (textual ? ";charset=utf-8" : "");
        }
    }
    // A sniffed type carries no charset, unlike the textual types from the table.
    return sniff(body);
}

std::string request_path(std::string_view uri_path) {
    // With neither mark present this is npos and the whole path is kept. "app/main.js?v=2#top"
    // gives "/app/main.js", and "?v=2" gives "/".
    const auto end = uri_path.find_first_of("?#");
    std::string path(uri_path.substr(0, end));
    if (path.empty()) return "/";
    if (path.front() != '/') path.insert(path.begin(), '/');
    return path;
}

// The index keys are views of the same characters as each file's path, so that text must outlive
// the table. If two files share a path, the first one stays in the index.
AssetTable::AssetTable(std::vector<EmbeddedFile> files, std::string content_security_policy)
    : files_(std::move(files)), csp_(std::move(content_security_policy)) {
    for (std::size_t i = 0; i < files_.size(); ++i) index_.emplace(files_[i].path, i);
}

std::optional<std::string_view> AssetTable::resolve(std::string_view raw) const {
    std::string path = request_path(raw);
    if (path == "/") path = "/index.html";
    // "/docs" tries "/docs", "/docs.html", "/docs/index.html" and finally "/index.html".
    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
        // Returns the key stored in the index and not the candidate, whose string is gone once the
        // loop ends.
        if (auto it = index_.find(candidate); it != index_.end()) return it->first;
    }
    return std::nullopt;
}

std::expected<ServedAsset, std::string> AssetTable::serve(std::string_view raw) const {
    const auto key = resolve(raw);
    if (!key) return std::unexpected("the embedded UI has no start page");
    // The lookup cannot fail, because resolve returns only keys of this index.
    const EmbeddedFile& file = files_[index_.at(*key)];
    auto body = BREVANT_TRY(brotli_decompress(file.compressed, file.size));
    // Braced initialisers are evaluated left to right, so the type is worked out from the body
    // before the body is moved away.
    ServedAsset served{std::string(*key), content_type_for(*key, body), std::move(body),
                       std::nullopt};
    // A prefix test, since HTML found by extension has ";charset=utf-8" appended while sniffed
    // HTML does not.
    if (served.content_type.starts_with("text/html")) served.content_security_policy = csp_;
    return served;
}

std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> data,
                                                          std::size_t size) {
    std::string out(size, '\0');
    // Goes in as the room available and comes back as the bytes written. Both checks below are
    // needed: a stream that is too long fails to decode, while one that is too short succeeds with
    // a smaller count.
    std::size_t out_size = size;
    const auto result = BrotliDecoderDecompress(data.size(), data.data(), &out_size,
                                                reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != size) {
        return std::unexpected("embedded file is damaged");
    }
    return out;
}

}  // namespace brevant
