/*
 * Reads a whole file as unchanged bytes; one that cannot be opened gives "".
 */
#pragma once
// File helpers shared by tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
