#include "update/install.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/close_range.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "update/bundle.hpp"
#include "update/manifest.hpp"
#include "base/result.hpp"

namespace brevant::update {

namespace fs = std::filesystem;

namespace {

// Removes a path on scope exit unless disarmed.
class RemoveUnlessKept {
  public:
    explicit RemoveUnlessKept(fs::path path) : path_(std::move(path)) {}
    ~RemoveUnlessKept() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
    void retarget(fs::path path) { path_ = std::move(path); }
    void keep() { path_.clear(); }

  private:
    fs::path path_;
};

std::string errno_text() {
    return std::strerror(errno);
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool is_executable_file(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular &&
           ::access(path.c_str(), X_OK) == 0;
}

std::expected<fs::path, std::string> make_hidden_folder(const fs::path& parent,
                                                        const std::string& prefix) {
    std::string templ = (parent / fmt::format(".{}-XXXXXX", prefix)).string();
    if (!::mkdtemp(templ.data())) {
        return std::unexpected(fmt::format("The install folder {} is not writable ({})",
                                           parent.string(), errno_text()));
    }
    return fs::path(templ);
}

// Keeps the new and the previous install; older versioned folders of ours go.
void prune_old_versions(const fs::path& parent, const std::string& name, const fs::path& keep_new,
                        const fs::path& keep_previous) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
        const std::string file = entry.path().filename().string();
        if (!file.starts_with(name + "-") || !parse_semver(file.substr(name.size() + 1))) continue;
        if (entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
        if (fs::equivalent(entry.path(), keep_new, ec) ||
            fs::equivalent(entry.path(), keep_previous, ec))
            continue;
        fs::remove_all(entry.path(), ec);
    }
}

}  // namespace

fs::path running_install_folder() {
    std::error_code ec;
    const fs::path real = fs::canonical("/proc/self/exe", ec).parent_path();
    if (ec) return {};
    for (const auto& entry : fs::directory_iterator(real.parent_path(), ec)) {
        if (entry.is_symlink(ec) && fs::equivalent(entry.path(), real, ec)) return entry.path();
    }
    return real;
}

std::expected<fs::path, std::string> install_bundle(std::span<const std::uint8_t> bundle,
                                                    const fs::path& install_folder,
                                                    std::string_view version,
                                                    std::string_view current_version) {
    std::error_code ec;
    if (install_folder.empty())
        return std::unexpected("The install folder of the running program is unknown");
    fs::path folder = fs::absolute(install_folder, ec).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    const auto status = fs::symlink_status(folder, ec);
    const bool linked = status.type() == fs::file_type::symlink;
    if (!linked && status.type() != fs::file_type::directory) {
        return std::unexpected(
            fmt::format("The install folder {} does not exist", folder.string()));
    }
    const fs::path previous = fs::canonical(folder, ec);
    if (ec)
        return std::unexpected(fmt::format("The install folder {} cannot be read ({})",
                                           folder.string(), ec.message()));
    const fs::path parent = folder.parent_path();
    const std::string name = folder.filename().string();
    if (::access(parent.c_str(), W_OK) != 0) {
        return std::unexpected(fmt::format("The install folder {} is not writable ({})",
                                           parent.string(), errno_text()));
    }

    const fs::path staging = BREVANT_TRY(make_hidden_folder(parent, name + "-update"));
    RemoveUnlessKept cleanup(staging);
    if (auto unpacked = unpack_bundle(bundle, staging); !unpacked) {
        return std::unexpected(
            fmt::format("The update package is not a Linux bundle ({})", unpacked.error()));
    }
    for (std::string_view program : {kHostFileName, kEngineFileName}) {
        if (!is_executable_file(staging / program)) {
            return std::unexpected(fmt::format(
                "The update package is not a Linux bundle (it holds no program {})", program));
        }
    }

    // mkdtemp made the folder private; an install folder is readable by everyone.
    fs::permissions(staging,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);

    const fs::path versioned = parent / fmt::format("{}-{}", name, version);
    if (fs::exists(fs::symlink_status(versioned, ec))) {
        if (fs::equivalent(versioned, previous, ec)) {
            return std::unexpected(
                fmt::format("Version {} is already installed in {}", version, versioned.string()));
        }
        fs::remove_all(versioned, ec);  // a leftover of ours from an earlier attempt
    }
    if (::rename(staging.c_str(), versioned.c_str()) != 0) {
        return std::unexpected(fmt::format("Could not place the new version in {} ({})",
                                           versioned.string(), errno_text()));
    }
    cleanup.retarget(versioned);

    // The new symlink is made under a hidden name, then renamed over (or exchanged with) the
    // install folder: the folder the user runs is the old install or the new one, never a mix.
    const fs::path link =
        parent /
        fmt::format(".{}-link{}", name, staging.filename().string().substr(name.size() + 8));
    if (::symlink(versioned.filename().c_str(), link.c_str()) != 0) {
        return std::unexpected(fmt::format("Could not create the install link in {} ({})",
                                           parent.string(), errno_text()));
    }
    const int swapped =
        linked ? ::rename(link.c_str(), folder.c_str())
               : ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE);
    if (swapped != 0) {
        const std::string why = errno_text();
        fs::remove(link, ec);
        return std::unexpected(
            fmt::format("Could not switch {} to the new version ({})", folder.string(), why));
    }
    cleanup.keep();
    fs::path kept_previous = previous;
    if (!linked) {
        // The exchange left the old plain folder under the hidden name: give it its versioned name.
        const fs::path old_versioned = parent / fmt::format("{}-{}", name, current_version);
        kept_previous = link;
        if (!fs::exists(fs::symlink_status(old_versioned, ec)) &&
            ::rename(link.c_str(), old_versioned.c_str()) == 0) {
            kept_previous = old_versioned;
        }
    }
    sync_folder(parent);
    prune_old_versions(parent, name, versioned, kept_previous);
    return folder / kHostFileName;
}

std::expected<void, std::string> relaunch_after_exit(const fs::path& host) {
    const std::string program = host.string();
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(fmt::format("Could not relaunch Brevant ({})", errno_text()));
    const pid_t pid = ::fork();
    if (pid < 0) {
        const std::string why = errno_text();
        ::close(fds[0]);
        ::close(fds[1]);
        return std::unexpected(fmt::format("Could not relaunch Brevant ({})", why));
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on. Keep the read end as descriptor 3 and close
        // everything else we inherited (sockets, the log file), then wait for our parent to end:
        // its write end closes with it, so the new host never meets the old one.
        if (fds[0] != 3) {
            ::dup2(fds[0], 3);
        } else {
            ::fcntl(3, F_SETFD, 0);
        }
        ::syscall(SYS_close_range, 4U, ~0U, 0U);
        char byte;
        for (;;) {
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

}  // namespace brevant::update
