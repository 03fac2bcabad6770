/*
 * Wraps Linux file and process calls; those returning std::expected report a failure as the text
 * of errno. The path functions keep no state between calls, while a NewFile owns one descriptor
 * from create until its destructor closes it, with write and then sync in between.
 * start_after_this_process forks a child that waits on a pipe for this process to end and then
 * becomes the new program.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace brevant::platform {

namespace fs = std::filesystem;

namespace {

// Call this straight after the failing call, before anything else can change errno.
std::unexpected<std::string> errno_failure() {
    return std::unexpected(std::string(std::strerror(errno)));
}

}  // namespace

std::expected<void, std::string> rename_path(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure();
    return {};
}

std::expected<void, std::string> exchange_paths(const fs::path& a, const fs::path& b) {
    // With RENAME_EXCHANGE both paths must exist and lie on the same file system.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
        return errno_failure();
    return {};
}

std::expected<void, std::string> make_symlink(const fs::path& target, const fs::path& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) return errno_failure();
    return {};
}

std::expected<fs::path, std::string> make_unique_folder(const fs::path& parent,
                                                        const std::string& prefix) {
    std::string templ = (parent / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X's inside templ itself, so templ holds the finished name
    // afterwards; the folder gets mode 0700.
    if (!::mkdtemp(templ.data())) return errno_failure();
    return fs::path(templ);
}

std::expected<void, std::string> check_writable(const fs::path& folder) {
    if (::access(folder.c_str(), W_OK) != 0) return errno_failure();
    return {};
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool is_executable_file(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link to a program is refused here, before
    // access, which would follow it. A missing path is not a regular file either and gives false.
    return fs::symlink_status(path, ec).type() == fs::file_type::regular &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> real_path(const fs::path& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return fs::path(resolved.get());
}

std::expected<NewFile, std::string> NewFile::create(const fs::path& path, std::uint32_t mode) {
    // O_EXCL makes the call fail when the name exists, even as a dangling link. The process's
    // umask may still clear bits of mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) return errno_failure();
    return NewFile(fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
NewFile::NewFile(NewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> NewFile::write(std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // The system may take fewer bytes than offered: if 6 of 10 are written, the next round
        // offers the remaining 4 from offset 6.
        const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return errno_failure();
        done += static_cast<std::size_t>(w);
    }
    return {};
}

std::expected<void, std::string> NewFile::sync() {
    // This covers the file's contents; the durability of its name in the folder is what
    // sync_folder is for.
    if (::fsync(fd_) != 0) return errno_failure();
    return {};
}

std::expected<void, std::string> start_after_this_process(const fs::path& program_path) {
    // Built before the fork, because allocating memory in the child could deadlock on a lock
    // another thread held. Success only means the fork worked: a failed exec ends the child with
    // 127 and is not reported.
    const std::string program = program_path.string();
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    int fds[2];
    // O_CLOEXEC stops programs started later from inheriting the write end, which would delay the
    // end-of-file the child waits for.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno_failure();
    const pid_t pid = ::fork();
    if (pid < 0) {
        // The text is taken before the two closes, which may overwrite errno.
        const auto failure = errno_failure();
        ::close(fds[0]);
        ::close(fds[1]);
        return failure;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on. Keep the read end as descriptor 3 and close
        // everything else we inherited (sockets, the log file), then wait for our parent to end:
        // its write end closes with it.
        if (fds[0] != 3) {
            ::dup2(fds[0], 3);
        } else {
            ::fcntl(3, F_SETFD, 0);
        }
        ::syscall(SYS_close_range, 4U, ~0U, 0U);
        char byte;
        for (;;) {
            // Nobody writes to the pipe, so read blocks until the last write end closes and then
            // returns 0. The child's own copy had to be closed above, or that would never happen.
            const ssize_t n = ::read(3, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
        ::close(3);
        ::setsid();
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    ::close(fds[0]);
    return {};  // fds[1] stays open until this process ends
}

}  // namespace brevant::platform
