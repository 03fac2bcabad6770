#pragma once
// Web mode: the built web UI served from a folder at "/", with the single-page fallback to
// "/index.html" and the UI's content security policy.
#include <filesystem>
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
    explicit StaticSite(std::filesystem::path root);
    server::Response serve(std::string_view path) const;

  private:
    std::filesystem::path root_;
};

}  // namespace brevant::engine::web
