/*
 * Builds folder paths from environment variables, an empty variable counting as unset. An explicit
 * list replaces the defaults altogether; otherwise the common folder, when one can be worked out,
 * comes before the one in the data folder. The paths are returned without checking that they
 * exist.
 */
#include "backtest/import_folders.hpp"

#include <cstdlib>
#include <string>

namespace brevant::engine::backtest {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

}  // namespace

std::vector<std::filesystem::path> default_import_folders(const EngineSettings& settings) {
    std::vector<std::filesystem::path> out;
    if (auto list = env("BREVANT_BACKTEST_FOLDERS")) {
        std::size_t start = 0;
        while (start <= list->size()) {
            auto end = list->find(';', start);
            if (end == std::string::npos) end = list->size();
            // Empty pieces are skipped, so "a;;b;" gives a and b.
            if (end > start) out.emplace_back(list->substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
    std::filesystem::path common;
    if (auto c = env("BREVANT_MT5_COMMON_DIR")) {
        common = *c;
    } else if (auto home = env("HOME")) {
        const auto user = env("USER").value_or("user");
        common = std::filesystem::path(*home) / ".wine/drive_c/users" / user /
                 "AppData/Roaming/MetaQuotes/Terminal/Common";
    }
    // The path is still empty when neither the override nor HOME is set, which leaves the data
    // folder as the sole entry.
    if (!common.empty()) out.push_back(common / "Files" / "Brevant" / "Backtests");
    out.push_back(settings.data_dir / ".backtests");
    return out;
}

std::optional<std::filesystem::path> tester_profiles_folder() {
    if (auto dir = env("BREVANT_TESTER_PROFILES_DIR")) return std::filesystem::path(*dir);
    return std::nullopt;
}

}  // namespace brevant::engine::backtest
