#pragma once
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace brevant {

// One file of the built web UI as the build embedded it: Brotli-compressed bytes under a path key
// with a leading "/".
struct EmbeddedFile {
    std::string_view path;
    std::span<const unsigned char> compressed;
    std::size_t size;  // decompressed size
};

// The table generated at build time from web/dist/browser (tools/embed_assets).
std::vector<EmbeddedFile> embedded_ui_files();

}  // namespace brevant
