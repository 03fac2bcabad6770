#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace brevant::engine::test_files {

// The repository root: BREVANT_SOURCE_DIR when set, else three levels above this file.
inline std::filesystem::path source_root() {
    if (const char* dir = std::getenv("BREVANT_SOURCE_DIR"); dir && *dir) return dir;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

// A folder of the shared test data kept beside the clone ("../shared/<name>"); a worktree
// nested one level deeper finds it one level further up. Nothing when it is absent.
inline std::optional<std::filesystem::path> shared_dir(const std::string& name) {
    auto root = source_root();
    for (int up = 1; up <= 3; ++up) {
        auto base = root;
        for (int k = 0; k < up; ++k) base = base.parent_path();
        auto candidate = base / "shared" / name;
        if (std::filesystem::is_directory(candidate)) return candidate;
    }
    return std::nullopt;
}

inline std::filesystem::path fixture(const std::string& name) {
    return source_root() / "engine" / "tests" / "fixtures" / name;
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace brevant::engine::test_files
