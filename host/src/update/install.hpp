#pragma once
// Installing a verified Linux bundle. The install folder the user runs is a symlink to a versioned
// folder beside it ("brevant" -> "brevant-1.0.127"). A new release is unpacked into a hidden
// folder beside them, checked, renamed to its versioned name and swapped in by replacing the
// symlink in one rename. A plain folder (a first install unpacked by hand) is exchanged for the
// symlink atomically and kept under its versioned name. Any failure before the swap removes what
// was written; the running install is never touched until the swap, which cannot half-happen.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace brevant::update {

inline constexpr std::string_view kHostFileName = "brevant-desktop";
inline constexpr std::string_view kEngineFileName = "Brevant";

// The folder holding the running host: the symlink the user runs it through when there is one.
std::filesystem::path running_install_folder();

// Installs `bundle` for `version` over `install_folder` (symlink or plain folder) and answers the
// host program of the new install, reached through the install folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> install_bundle(
    std::span<const std::uint8_t> bundle, const std::filesystem::path& install_folder,
    std::string_view version, std::string_view current_version);

// Starts `host` as soon as this process has ended, detached from it. Answers once the waiting
// child exists; the caller then ends the process.
[[nodiscard]] std::expected<void, std::string> relaunch_after_exit(
    const std::filesystem::path& host);

}  // namespace brevant::update
