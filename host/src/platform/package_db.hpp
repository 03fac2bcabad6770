#pragma once
// The system package manager's record of the files a package put on the disk.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::platform {

// The file list the package database under `root` ("/" on a running system) keeps for `package`:
// one absolute path a line, as the package manager wrote them. Nullopt when the package is not
// installed there, the list cannot be read or it is implausibly large.
std::optional<std::string> read_package_file_list(const std::filesystem::path& root,
                                                  std::string_view package);

}  // namespace brevant::platform
