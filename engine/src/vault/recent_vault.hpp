#pragma once
// The vault opened last on this machine, remembered in the engine's data folder.
#include <filesystem>
#include <optional>

namespace brevant::engine::vault {

class RecentVaultRecord {
  public:
    explicit RecentVaultRecord(std::filesystem::path data_dir);

    std::optional<std::filesystem::path> load() const;
    // Replaces the record atomically; a failure is logged, never fatal.
    void save(const std::filesystem::path& vault_path) const;

  private:
    std::filesystem::path file_;
};

}  // namespace brevant::engine::vault
