/*
 * Tells whether the running program's file belongs to the system package, by looking it up in the
 * package's file list. The entry points resolve links and read the list, then hand both to
 * owned_by_package_manager, which only compares text. When the path cannot be resolved or there is
 * no list, the answer is false.
 */
#include "update/ownership.hpp"

#include <string>

#include "platform/files.hpp"
#include "platform/package_db.hpp"

namespace brevant::update {

namespace fs = std::filesystem;

namespace {

// The executable as the package database names it: relative to `root`, written from "/".
std::optional<std::string> path_on_system(const fs::path& executable, const fs::path& root) {
    const fs::path normal_root = root.lexically_normal();
    const fs::path relative = executable.lexically_normal().lexically_relative(normal_root);
    // An empty result means no relative path exists, and a leading .. means the file lies outside
    // root. With root /mnt/a, /mnt/a/usr/bin/x becomes /usr/bin/x.
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return "/" + relative.string();
}

// Compares whole lines, so /usr/bin/x does not match /usr/bin/x-tool; a last line without a
// newline counts too.
bool lists_line(std::string_view list, std::string_view wanted) {
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == wanted) return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

bool owned_by_package_manager(const fs::path& executable, const fs::path& root,
                              const std::optional<std::string_view>& file_list) {
    if (!file_list) return false;
    const std::optional<std::string> path = path_on_system(executable, root);
    if (!path || !path->starts_with("/usr/")) return false;
    return lists_line(*file_list, *path);
}

bool install_owned_by_package_manager(const fs::path& executable, const fs::path& root) {
    const std::optional<fs::path> real = platform::real_path(executable);
    if (!real) return false;
    const fs::path real_root = platform::real_path(root).value_or(root);
    const std::optional<std::string> list =
        platform::read_package_file_list(real_root, kPackageName);
    if (!list) return false;
    return owned_by_package_manager(*real, real_root, std::string_view(*list));
}

// /proc/self/exe is the Linux link to the running executable, which real_path resolves.
bool running_install_owned_by_package_manager() {
    return install_owned_by_package_manager("/proc/self/exe");
}

}  // namespace brevant::update
