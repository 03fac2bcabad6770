#include "platform/package_db.hpp"

#include <cstdint>
#include <fstream>
#include <system_error>

namespace brevant::platform {

namespace fs = std::filesystem;

namespace {

// A package of ours lists a few hundred paths; anything near this is not a dpkg list.
constexpr std::uintmax_t kMaxListBytes = 16 * 1024 * 1024;

}  // namespace

std::optional<std::string> read_package_file_list(const fs::path& root, std::string_view package) {
    const fs::path list = root / "var/lib/dpkg/info" / (std::string(package) + ".list");
    std::error_code ec;
    if (!fs::is_regular_file(list, ec)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(list, ec);
    if (ec || size > kMaxListBytes) return std::nullopt;
    std::ifstream in(list, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace brevant::platform
