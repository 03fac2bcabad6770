#pragma once
// The embedded web UI as served to the web view: the lookup order that ends every unknown path on
// the start page, decompression, content types and the policy header on HTML answers.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/embedded_ui.hpp"

namespace brevant {

struct ServedAsset {
    std::string path;  // the table key that answered
    std::string content_type;
    std::string body;                                    // decompressed bytes
    std::optional<std::string> content_security_policy;  // set on HTML answers
};

// The content type for a file name (its extension), falling back to a look at the bytes.
std::string content_type_for(std::string_view path, std::string_view body);

// The request path without query and fragment, "/" for an empty one.
std::string request_path(std::string_view uri_path);

class AssetTable {
  public:
    AssetTable(std::vector<EmbeddedFile> files, std::string content_security_policy);

    // The key that answers a request path: the path itself, then with ".html", then with
    // "/index.html", then "/index.html". nullopt only when the table has no start page either.
    std::optional<std::string_view> resolve(std::string_view path) const;

    // Looks up, decompresses and types the answer for a request path.
    std::expected<ServedAsset, std::string> serve(std::string_view path) const;

    std::size_t size() const { return files_.size(); }
    const std::vector<EmbeddedFile>& files() const { return files_; }

  private:
    std::vector<EmbeddedFile> files_;
    std::unordered_map<std::string_view, std::size_t> index_;
    std::string csp_;
};

// Decompresses one Brotli stream whose decompressed size is known.
[[nodiscard]] std::expected<std::string, std::string> brotli_decompress(
    std::span<const unsigned char> data, std::size_t size);

}  // namespace brevant
