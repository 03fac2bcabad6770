#pragma once
// A small reader of zip archives held in memory (the container of Office Open XML workbooks):
// the central directory, stored and deflated entries. Entry names are only compared with the
// names asked for, never used as paths. Every size is bounded before memory is taken.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "backtest/refusal.hpp"

namespace brevant::engine::backtest {

class ZipArchive {
  public:
    static constexpr std::size_t kMaxEntries = 4096;
    // What all entries together may unpack to, declared and actually inflated.
    static constexpr std::uint64_t kMaxUnpackedBytes = 64ull * 1024 * 1024;

    // Reads the central directory of `bytes`, which must outlive the archive.
    static std::expected<ZipArchive, Refusal> open(std::string_view bytes);

    bool contains(std::string_view name) const;
    // The unpacked content of the entry named `name`.
    std::expected<std::string, Refusal> read(std::string_view name);

  private:
    struct Entry {
        std::string name;
        std::uint16_t flags = 0, method = 0;
        std::uint32_t crc = 0, packed = 0, unpacked = 0, local_offset = 0;
    };
    explicit ZipArchive(std::string_view bytes) : bytes_(bytes) {}
    const Entry* find(std::string_view name) const;

    std::string_view bytes_;
    std::vector<Entry> entries_;
    std::uint64_t unpacked_so_far_ = 0;
};

}  // namespace brevant::engine::backtest
