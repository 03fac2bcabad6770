#pragma once
// Copies of the open vault into a backups folder, the newest few kept.
#include <filesystem>
#include <string>
#include <vector>

namespace brevant::engine::jobs {

// "home-20261221-030000.sqlite" for the vault "home.sqlite" at that UTC time.
std::string backup_file_name(const std::filesystem::path& vault, const std::string& stamp);

// The backups of `vault` in `folder` beyond the newest `keep`, oldest first. Only names this
// engine writes count; other files are never touched.
std::vector<std::filesystem::path> backups_to_remove(const std::filesystem::path& folder,
                                                     const std::filesystem::path& vault,
                                                     std::size_t keep);

}  // namespace brevant::engine::jobs
