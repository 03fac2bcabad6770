#pragma once
// Who replaces the running program's files: the in-app updater (a user-folder install from the
// signed bundle) or the system package manager (an install from the Debian package, whose files
// the package database owns and the updater must leave alone).
#include <filesystem>
#include <optional>
#include <string_view>

namespace brevant::update {

inline constexpr std::string_view kPackageName = "brevant-desktop";
inline constexpr std::string_view kPackageManagedText =
    "Installed by the system package manager — update it there";

// The decision alone. `executable` is the real path of the running host (links resolved) on the
// system whose root is `root`; `file_list` is the package's file list from that system's package
// database, or nullopt when the package is not installed. Owned when the executable lies under
// /usr/ and the list names it.
bool owned_by_package_manager(const std::filesystem::path& executable,
                              const std::filesystem::path& root,
                              const std::optional<std::string_view>& file_list);

// The same for the program at `executable` (links followed) on the system at `root`.
bool install_owned_by_package_manager(const std::filesystem::path& executable,
                                      const std::filesystem::path& root = "/");

// The running host.
bool running_install_owned_by_package_manager();

}  // namespace brevant::update
