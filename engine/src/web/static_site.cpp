/*
 * Turns a URL path into a file below the site root and answers with its bytes, content type and
 * browser headers. serve has resolve_asset pick the file, measures it, then asks contents for the
 * bytes, passing the size on as half of the cache's freshness test. Bytes travel as a shared
 * pointer, so a response keeps its body even after the cache entry is dropped. The cache map and
 * its running byte total must change together.
 */
#include "web/static_site.hpp"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "content_policy.hpp"
#include "engine_contract.hpp"
#include "server/url.hpp"

namespace brevant::engine::web {

namespace {

constexpr std::uintmax_t kMaxAssetBytes = 64 * 1024 * 1024;

// Whole segments are compared, so /a/../b is caught while /a..b/c passes.
bool has_dot_segment_or_backslash(std::string_view path) {
    if (path.find('\\') != std::string_view::npos) return true;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

// Both paths must already be canonical, as this only compares text. The slash test keeps siblings
// out: with root /srv/ui, /srv/ui-old/a.js shares the prefix but has '-' where '/' is required.
// The length test comes first so that the index stays in range.
bool inside(const std::filesystem::path& root, const std::filesystem::path& file) {
    const auto r = root.native();
    const auto f = file.native();
    return f.size() > r.size() && f.compare(0, r.size(), r) == 0 && f[r.size()] == '/';
}

}  // namespace

std::string content_security_policy() {
    return web_ui_content_policy(contract::kAssetOrigin);
}

std::string_view content_type_for(const std::filesystem::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".map", "application/json; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    const std::string ext = server::ascii_lower(file.extension().string());
    for (const auto& [e, type] : kTypes)
        if (e == ext) return type;
    return "application/octet-stream";
}

std::optional<std::filesystem::path> resolve_asset(const std::filesystem::path& root,
                                                   std::string_view path) {
    if (path.empty() || path.front() != '/' || has_dot_segment_or_backslash(path))
        return std::nullopt;
    std::error_code ec;
    const auto canonical_root = std::filesystem::canonical(root, ec);
    if (ec) return std::nullopt;
    const auto index = canonical_root / "index.html";
    const std::string_view relative = path.substr(1);
    if (relative.empty()) return index;
    const auto candidate =
        std::filesystem::weakly_canonical(canonical_root / std::string(relative), ec);
    // weakly_canonical follows symbolic links and accepts a missing tail, so a link leading out of
    // the root fails the inside test. Such a path, or that of a folder, goes on to the route test
    // below.
    if (!ec && inside(canonical_root, candidate) && std::filesystem::is_regular_file(candidate, ec))
        return candidate;
    // A UI route ("/config/wallets") gets the page; a missing file ("/main.js") is a real miss.
    const auto last = relative.substr(
        relative.rfind('/') == std::string_view::npos ? 0 : relative.rfind('/') + 1);
    // A dot in the last segment marks a file name: /v1.2/wallets gets the page, /wallets/v1.2 is a
    // miss. A trailing slash leaves the segment empty, which also gets the page.
    if (last.find('.') != std::string_view::npos) return std::nullopt;
    return index;
}

StaticSite::StaticSite(std::filesystem::path root) : root_(std::move(root)) {}

server::Response StaticSite::serve(std::string_view path) const {
    using server::http::status;
    std::error_code ec;
    if (!std::filesystem::is_directory(root_, ec))
        return server::problem(status::not_found,
                               "The web UI is not built; run the web build first.");
    const auto file = resolve_asset(root_, path);
    if (!file) return server::problem(status::not_found, "There is no such file in the web UI.");
    // resolve_asset returns index.html without checking that it exists, so a root folder without
    // one ends here as a 404.
    const auto size = std::filesystem::file_size(*file, ec);
    if (ec) return server::problem(status::not_found, "There is no such file in the web UI.");
    if (size > kMaxAssetBytes)
        return server::problem(status::internal_server_error, "The file is too large to serve.");
    server::Response r;
    r.content_type = std::string(content_type_for(*file));
    r.headers.emplace_back("Content-Security-Policy", content_security_policy());
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // The page must always be fresh after an update; the hashed bundles it names may be cached.
    r.headers.emplace_back("Cache-Control",
                           file->filename() == "index.html" ? "no-cache" : "public, max-age=3600");
    r.shared_body = contents(*file, size);
    if (!r.shared_body)
        return server::problem(status::internal_server_error, "The file could not be read.");
    return r;
}

std::shared_ptr<const std::string> StaticSite::contents(const std::filesystem::path& file,
                                                        std::uintmax_t size) const {
    // The time is taken before the bytes are read: a write landing in between leaves the older
    // stamp in the entry, so the next call sees a mismatch and reads again.
    std::error_code ec;
    const auto modified = std::filesystem::last_write_time(file, ec);
    if (const auto it = cache_.find(file);
        it != cache_.end() && it->second.size == size && it->second.modified == modified && !ec)
        return it->second.bytes;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // A file that cannot be opened sets failbit without eof and gives null, which serve answers
    // with a 500. An empty file only sets failbit on body, so it yields an empty string.
    if (!in && !in.eof()) return nullptr;
    auto bytes = std::make_shared<const std::string>(body.str());
    // The outdated entry goes first, so its bytes do not count against the limit below.
    if (const auto it = cache_.find(file); it != cache_.end()) {
        cached_bytes_ -= it->second.bytes->size();
        cache_.erase(it);
    }
    // Nothing else is evicted to make room: with 250 MiB held, a 10 MiB file is still served, but
    // not kept.
    if (!ec && cached_bytes_ + bytes->size() <= kMaxCachedBytes) {
        cache_[file] = CachedFile{size, modified, bytes};
        cached_bytes_ += bytes->size();
    }
    return bytes;
}

}  // namespace brevant::engine::web
