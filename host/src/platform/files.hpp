#pragma once
// File-system calls the standard library does not offer: atomic renames and exchanges, symbolic
// links, durable writes, canonical paths, and starting a program once this process has ended.
// The update installer and the vault hand-off use them; each platform implements them once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace brevant::platform {

// Renames atomically, replacing `to` when it is a file or an empty folder; the error is the
// system's text.
[[nodiscard]] std::expected<void, std::string> rename_path(const std::filesystem::path& from,
                                                           const std::filesystem::path& to);
// Swaps two existing paths atomically.
[[nodiscard]] std::expected<void, std::string> exchange_paths(const std::filesystem::path& a,
                                                              const std::filesystem::path& b);
// Creates `link` pointing at `target` (taken as written, usually relative).
[[nodiscard]] std::expected<void, std::string> make_symlink(const std::filesystem::path& target,
                                                            const std::filesystem::path& link);
// Creates a new private folder in `parent` named `prefix` plus six random characters.
[[nodiscard]] std::expected<std::filesystem::path, std::string> make_unique_folder(
    const std::filesystem::path& parent, const std::string& prefix);
// This user may create and remove entries in `folder`; the error is the system's text.
[[nodiscard]] std::expected<void, std::string> check_writable(const std::filesystem::path& folder);
// Makes a folder's entries (new names, renames) durable; best effort.
void sync_folder(const std::filesystem::path& folder);
// A regular file (not a link) this user may run.
bool is_executable_file(const std::filesystem::path& path);
// The path with links, "." and ".." resolved; nullopt when it does not exist.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// A file created new (never through a link, never over an existing one), written and synced.
class NewFile {
  public:
    [[nodiscard]] static std::expected<NewFile, std::string> create(
        const std::filesystem::path& path, std::uint32_t mode);
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    ~NewFile();

    [[nodiscard]] std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
    // Flushes the contents to the disk.
    [[nodiscard]] std::expected<void, std::string> sync();

  private:
    explicit NewFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Starts `program` (no arguments) in a session of its own as soon as this process has ended, so
// the new program never meets this one. The error is the system's text.
[[nodiscard]] std::expected<void, std::string> start_after_this_process(
    const std::filesystem::path& program);

}  // namespace brevant::platform
