/*
 * Installs a bundle beside the current install and switches the folder the user runs over to it in
 * one step. install_bundle does its work in the parent folder: it unpacks into a hidden folder,
 * checks the programs, renames the folder to its versioned name and swaps a link in. A scope guard
 * follows the new folder through these steps and removes it on a failure before the swap; older
 * versions are pruned only after it. The other two entry points find the running program's folder
 * and start the new program once this process has ended.
 */
#include "update/install.hpp"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "base/result.hpp"
#include "platform/files.hpp"
#include "update/bundle.hpp"
#include "update/manifest.hpp"

namespace brevant::update {

namespace fs = std::filesystem;

namespace {

// Removes a path on scope exit unless disarmed.
class RemoveUnlessKept {
  public:
    explicit RemoveUnlessKept(fs::path path) : path_(std::move(path)) {}
    ~RemoveUnlessKept() {
        std::error_code ec;
        // An empty path means disarmed. The error code keeps a filesystem error from throwing out
        // of the destructor.
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
    void retarget(fs::path path) { path_ = std::move(path); }
    void keep() { path_.clear(); }

  private:
    fs::path path_;
};

std::expected<fs::path, std::string> make_hidden_folder(const fs::path& parent,
                                                        const std::string& prefix) {
    auto made = platform::make_unique_folder(parent, fmt::format(".{}-", prefix));
    if (!made)
        return std::unexpected(fmt::format("The install folder {} is not writable ({})",
                                           parent.string(), made.error()));
    return made;
}

// Keeps the new and the previous install; older versioned folders of ours go.
void prune_old_versions(const fs::path& parent, const std::string& name, const fs::path& keep_new,
                        const fs::path& keep_previous) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
        const std::string file = entry.path().filename().string();
        // Only "name-version" folders qualify: with the name "brevant", "brevant-1.0.127" does,
        // while "brevant-notes" and the hidden folders, which begin with a dot, do not.
        if (!file.starts_with(name + "-") || !parse_semver(file.substr(name.size() + 1))) continue;
        // is_directory follows links, so links are ruled out first.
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
    // /proc/self/exe resolves to the real file, so the link has to be searched for beside the real
    // folder. It matches only while it still points at the running version; without a match the
    // real folder is the answer.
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
    // lexically_normal keeps a trailing slash, so "/opt/brevant/" has no file name and its parent
    // is "/opt/brevant". Without this step `name` would be empty and `parent` would be the install
    // folder itself.
    if (!folder.has_filename()) folder = folder.parent_path();
    // Looks at the link itself rather than its target, since `linked` later decides how the swap
    // is done.
    const auto status = fs::symlink_status(folder, ec);
    const bool linked = status.type() == fs::file_type::symlink;
    if (!linked && status.type() != fs::file_type::directory) {
        return std::unexpected(
            fmt::format("The install folder {} does not exist", folder.string()));
    }
    // Resolved before the swap, while the link still leads to the old version.
    const fs::path previous = fs::canonical(folder, ec);
    if (ec)
        return std::unexpected(fmt::format("The install folder {} cannot be read ({})",
                                           folder.string(), ec.message()));
    const fs::path parent = folder.parent_path();
    const std::string name = folder.filename().string();
    if (auto writable = platform::check_writable(parent); !writable) {
        return std::unexpected(fmt::format("The install folder {} is not writable ({})",
                                           parent.string(), writable.error()));
    }

    // Made in the same parent, so that placing the new version is a rename beside it and not a
    // copy.
    const fs::path staging = BREVANT_TRY(make_hidden_folder(parent, name + "-update"));
    RemoveUnlessKept cleanup(staging);
    if (auto unpacked = unpack_bundle(bundle, staging); !unpacked) {
        return std::unexpected(
            fmt::format("The update package is not a Linux bundle ({})", unpacked.error()));
    }
    for (std::string_view program : {kHostFileName, kEngineFileName}) {
        if (!platform::is_executable_file(staging / program)) {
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
        // Has to come before the removal below, which would otherwise delete the install in use.
        if (fs::equivalent(versioned, previous, ec)) {
            return std::unexpected(
                fmt::format("Version {} is already installed in {}", version, versioned.string()));
        }
        fs::remove_all(versioned, ec);  // a leftover of ours from an earlier attempt
    }
    if (auto placed = platform::rename_path(staging, versioned); !placed) {
        return std::unexpected(fmt::format("Could not place the new version in {} ({})",
                                           versioned.string(), placed.error()));
    }
    // The files now live under the new name, so that is what the guard must remove on failure.
    cleanup.retarget(versioned);

    // The new symlink is made under a hidden name, then renamed over (or exchanged with) the
    // install folder: the folder the user runs is the old install or the new one, never a mix.
    const fs::path link = parent / fmt::format(".{}-link{}", name,
                                               staging.filename().string().substr(name.size() + 8));
    // The link's name reuses the unique ending of the staging folder: from
    // ".brevant-update-Ab12Cd" the first 7 + 8 = 15 characters are dropped, which gives
    // ".brevant-link-Ab12Cd". The target is a bare folder name, so it resolves beside the link and
    // still holds if the parent folder is moved.
    if (auto made = platform::make_symlink(versioned.filename(), link); !made) {
        return std::unexpected(fmt::format("Could not create the install link in {} ({})",
                                           parent.string(), made.error()));
    }
    // A rename can replace a symlink but not a folder with content, so a plain folder is exchanged
    // with the link instead.
    const auto swapped =
        linked ? platform::rename_path(link, folder) : platform::exchange_paths(link, folder);
    if (!swapped) {
        fs::remove(link, ec);
        return std::unexpected(fmt::format("Could not switch {} to the new version ({})",
                                           folder.string(), swapped.error()));
    }
    // The new folder is in use from here on, so the guard must no longer delete it.
    cleanup.keep();
    fs::path kept_previous = previous;
    if (!linked) {
        // The exchange left the old plain folder under the hidden name: give it its versioned name.
        const fs::path old_versioned = parent / fmt::format("{}-{}", name, current_version);
        // If the versioned name is taken or the rename fails, the old install stays under the
        // hidden name. That is not reported as an error, because the swap has already succeeded.
        kept_previous = link;
        if (!fs::exists(fs::symlink_status(old_versioned, ec)) &&
            platform::rename_path(link, old_versioned)) {
            kept_previous = old_versioned;
        }
    }
    // Comes before the pruning, so the swap is synced before older versions are deleted.
    platform::sync_folder(parent);
    prune_old_versions(parent, name, versioned, kept_previous);
    // Leads through the install folder and not the versioned one, so the path stays the same from
    // one version to the next.
    return folder / kHostFileName;
}

std::expected<void, std::string> relaunch_after_exit(const fs::path& host) {
    auto started = platform::start_after_this_process(host);
    if (!started)
        return std::unexpected(fmt::format("Could not relaunch Brevant ({})", started.error()));
    return {};
}

}  // namespace brevant::update
