/*
 * Builds the names of vault backups and picks the old ones to remove. A name is the vault's stem,
 * a dash, the stamp and the vault's extension; the folder scan accepts exactly that shape, so both
 * sides have to change together. Nothing is deleted here: the caller receives the paths.
 */
#include "jobs/vault_backup.hpp"

#include <algorithm>
#include <cctype>

namespace brevant::engine::jobs {

namespace {

// "-YYYYMMDD-HHMMSS" between the stem and the extension.
constexpr std::size_t kStampLength = 16;

bool is_backup_of(const std::string& name, const std::string& stem, const std::string& ext) {
    // The exact length is checked first, so the comparisons and the substring below stay inside
    // the name.
    if (name.size() != stem.size() + kStampLength + ext.size()) return false;
    if (name.compare(0, stem.size(), stem) != 0) return false;
    if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
    const auto stamp = name.substr(stem.size(), kStampLength);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        // In "home-20261221-030000.sqlite" the stamp is "-20261221-030000", with its dashes at 0
        // and 9.
        const bool dash = i == 0 || i == 9;
        if (dash ? stamp[i] != '-' : !std::isdigit(static_cast<unsigned char>(stamp[i])))
            return false;
    }
    return true;
}

}  // namespace

std::string backup_file_name(const std::filesystem::path& vault, const std::string& stamp) {
    return vault.stem().string() + "-" + stamp + vault.extension().string();
}

std::vector<std::filesystem::path> backups_to_remove(const std::filesystem::path& folder,
                                                     const std::filesystem::path& vault,
                                                     std::size_t keep) {
    const auto stem = vault.stem().string();
    const auto ext = vault.extension().string();
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        auto name = entry.path().filename().string();
        if (is_backup_of(name, stem, ext)) names.push_back(std::move(name));
    }
    // The stamp sorts by time.
    std::sort(names.begin(), names.end());
    std::vector<std::filesystem::path> out;
    if (names.size() <= keep) return out;
    // With five names and a keep of 2, i runs from 0 to 2, so the three oldest go.
    for (std::size_t i = 0; i + keep < names.size(); ++i) out.push_back(folder / names[i]);
    return out;
}

}  // namespace brevant::engine::jobs
