#pragma once
// Where run files are looked for, and where ".set" files are saved for the Strategy Tester.
#include <filesystem>
#include <optional>
#include <vector>

#include "contract/settings.hpp"

namespace brevant::engine::backtest {

// BREVANT_BACKTEST_FOLDERS (separated by ";"), else the terminals' common folder
// (BREVANT_MT5_COMMON_DIR, else Wine's default) with Files/Brevant/Backtests, and the data
// folder's .backtests.
std::vector<std::filesystem::path> default_import_folders(const EngineSettings& settings);

// BREVANT_TESTER_PROFILES_DIR: the terminal's MQL5/Profiles/Tester folder; none when not set.
std::optional<std::filesystem::path> tester_profiles_folder();

}  // namespace brevant::engine::backtest
