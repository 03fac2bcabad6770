#pragma once
// Web mode: the built web UI served from a folder at "/", with the single-page fallback to
// "/index.html" and the UI's content security policy.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/http.hpp"

namespace brevant::engine::web {

// The same policy the desktop host gives the embedded UI.
std::string content_security_policy();

std::string_view content_type_for(const std::filesystem::path& file);

// The file under `root` that answers `path`: the file itself when it exists inside the root, else
// index.html for paths that look like UI routes. nullopt when the path is malformed, escapes the
// root, or names a missing asset (a name with an extension).
std::optional<std::filesystem::path> resolve_asset(const std::filesystem::path& root,
                                                   std::string_view path);

class StaticSite {
  public:
    static constexpr std::uintmax_t kMaxCachedBytes = 256 * 1024 * 1024;

    explicit StaticSite(std::filesystem::path root);
    // Used on the I/O thread only (the file cache has no lock).
    server::Response serve(std::string_view path) const;

  private:
    struct CachedFile {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        std::shared_ptr<const std::string> bytes;
    };
    std::shared_ptr<const std::string> contents(const std::filesystem::path& file,
                                                std::uintmax_t size) const;

    std::filesystem::path root_;
    // Each file read once and kept until it changes on disk (a rebuilt UI).
    mutable std::map<std::filesystem::path, CachedFile> cache_;
    mutable std::uintmax_t cached_bytes_ = 0;
};

}  // namespace brevant::engine::web
