#pragma once
// Unpacking a Linux update bundle: a gzip-compressed tar archive of the install folder. Only
// plain files and folders are taken; links, devices and paths that climb out are refused.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace brevant::update {

// Unpacks `bundle` into the existing empty folder `destination`, syncing every file it writes.
// On failure part of the archive may have been written; the caller removes the folder.
[[nodiscard]] std::expected<void, std::string> unpack_bundle(
    std::span<const std::uint8_t> bundle, const std::filesystem::path& destination);

}  // namespace brevant::update
