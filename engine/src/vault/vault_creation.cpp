/*
 * Builds a vault under a hidden temporary name and gives it its real name only when it is
 * complete, without replacing a file already there. A note holding the temporary path is written
 * to the pending folder before the file exists and removed last, so an interrupted run can be
 * traced. The cleanup follows those notes and must run before new creations start, since it cannot
 * tell a live one from an abandoned one.
 */
#include "vault/vault_creation.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "log/log.hpp"

namespace brevant::engine::vault {

namespace {

constexpr std::string_view kTempSuffix = ".creating";

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string hex(2 * bytes + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                   raw.size());
    hex.pop_back();
    return hex;
}

void remove_with_sidecars(const std::filesystem::path& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path.string() + suffix, ec);
}

std::string errno_text() {
    return std::strerror(errno);
}

bool sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Moves `from` to `to` unless something already has that name.
std::expected<void, CreationError> rename_no_replace(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
    // The kernel checks and renames in one step, so a file that appears at the last moment is not
    // replaced, as it could be after a separate exists test.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EEXIST) return std::unexpected(CreationError{CreationFailure::Exists, "exists"});
    if (errno != EINVAL && errno != ENOSYS)
        return std::unexpected(CreationError{CreationFailure::Failed, errno_text()});
    // A file system without the flag: a hard link also refuses a taken name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return std::unexpected(errno == EEXIST
                                   ? CreationError{CreationFailure::Exists, "exists"}
                                   : CreationError{CreationFailure::Failed, errno_text()});
    ::unlink(from.c_str());
    // Between link and unlink both names lead to the same file; if a crash falls there, the
    // cleanup takes away only the temporary name.
    return {};
}

}  // namespace

std::expected<void, CreationError> create_file_atomically(const std::filesystem::path& target,
                                                          std::optional<std::string_view> key,
                                                          const std::filesystem::path& pending_dir,
                                                          const VaultFiller& fill) {
    const std::string id = random_hex(8);
    // A target a.x becomes .a.x. followed by 16 hex digits and .creating. It stays in the target's
    // own folder because neither rename nor link can cross file systems. The leading dot and the
    // suffix are what the cleanup checks.
    const auto temp =
        target.parent_path() / fmt::format(".{}.{}{}", target.filename().string(), id, kTempSuffix);
    const auto note = pending_dir / id;
    // The reason is a finished string before the cleanup runs, so the removals cannot change the
    // errno it was made from.
    auto failed = [&](std::string reason) {
        remove_with_sidecars(temp);
        std::error_code ec;
        std::filesystem::remove(note, ec);
        return std::unexpected(CreationError{CreationFailure::Failed, std::move(reason)});
    };

    std::error_code ec;
    std::filesystem::create_directories(pending_dir, ec);
    {
        std::ofstream out(note, std::ios::trunc);
        out << temp.string();
        // Also catches a pending folder or note that could not be made, as the stream has then
        // already failed.
        if (!out.flush()) return failed("its creation could not be noted in the data folder");
    }
    // Made here rather than by SQLite so the file and its journals are the owner's alone.
    const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return failed(errno_text());
    ::close(fd);
    {
        auto db = Database::open(temp, Database::Mode::OpenExisting, key);
        if (!db) return failed(db.error());
        if (auto r = fill(*db); !r) return failed(r.error());
    }  // closed: the rollback journal is gone and every page is in the file
    // Synced before the rename, or after a power cut the final name could stand for a file whose
    // pages never reached the disk.
    if (!sync_path(temp, O_RDONLY)) return failed(errno_text());
    // Handled apart from failed(), which would turn Exists into Failed.
    if (auto moved = rename_no_replace(temp, target); !moved) {
        remove_with_sidecars(temp);
        std::filesystem::remove(note, ec);
        return std::unexpected(moved.error());
    }
    (void)sync_path(target.parent_path(), O_RDONLY | O_DIRECTORY);
    std::filesystem::remove(note, ec);
    return {};
}

void remove_unfinished_creations(const std::filesystem::path& pending_dir) {
    std::error_code ec;
    // A missing pending folder sets ec and gives the end iterator, so the loop does not run.
    for (const auto& entry : std::filesystem::directory_iterator(pending_dir, ec)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::filesystem::path temp(text.str());
        // Only ever our own temporary names, whatever the note says.
        if (temp.is_absolute() && temp.filename().string().starts_with(".") &&
            temp.filename().string().ends_with(kTempSuffix)) {
            remove_with_sidecars(temp);
            log::info("[Vault] Removed an unfinished vault creation ({})",
                      temp.filename().string());
        }
        // The note goes even when its text was refused, or it would be read again at each start.
        std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace brevant::engine::vault
