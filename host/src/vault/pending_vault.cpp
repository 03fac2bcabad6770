/*
 * Carries a vault file named on a command line to the web UI. Both entry points pick the argument,
 * make it canonical and put it in the `PendingVault` slot, where it waits until it is taken. The
 * start-up path stops there; a second launch also emits an event with the path. The slot has its
 * own mutex, so putting and taking may happen on different threads.
 */
#include "vault/pending_vault.hpp"

#include <boost/json.hpp>
#include <cstdlib>
#include <memory>

#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"

namespace brevant {

namespace fs = std::filesystem;

void PendingVault::put(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

std::optional<std::string> PendingVault::take() {
    std::lock_guard lock(mutex_);
    // The exchange resets the slot under the same lock, so two callers cannot both get one path. A
    // plain move would leave the optional engaged with a moved-from string.
    return std::exchange(path_, std::nullopt);
}

std::optional<std::string> pick_vault_argument(const std::vector<std::string>& argv) {
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string lowered = text::to_lower(argv[i]);
        if (lowered.ends_with(".brvdb") || lowered.ends_with(".sqlite")) return argv[i];
    }
    return std::nullopt;
}

std::string canonical_vault_path(const std::string& argument, const fs::path& working_dir) {
    fs::path p(argument);
    if (p.is_relative()) p = working_dir / p;
    const std::optional<fs::path> resolved = platform::real_path(p);
    // Resolved or not, the path becomes text: bytes that are not UTF-8 turn into U+FFFD.
    return text::repair_utf8(resolved ? std::string_view(resolved->native())
                                      : std::string_view(argument));
}

namespace {
std::optional<std::string> vault_path_from(const std::vector<std::string>& argv,
                                           const fs::path& working_dir) {
    auto argument = pick_vault_argument(argv);
    if (!argument) return std::nullopt;
    return canonical_vault_path(*argument, working_dir);
}
}  // namespace

void store_startup_vault(PendingVault& pending, const std::vector<std::string>& argv) {
    // With `ec`, an unreadable working directory gives an empty path instead of an exception.
    std::error_code ec;
    if (auto path = vault_path_from(argv, fs::current_path(ec))) pending.put(std::move(*path));
}

bool receive_second_launch_vault(PendingVault& pending, EventSink& events,
                                 const std::vector<std::string>& argv,
                                 const fs::path& working_dir) {
    std::error_code ec;
    auto path = vault_path_from(argv, working_dir.empty() ? fs::current_path(ec) : working_dir);
    if (!path) return false;
    log::info(log::target::kVault, "[Vault] Pending vault file: {}", *path);
    // Stored before the event goes out, so a listener that reacts by taking the path finds it
    // there.
    pending.put(*path);
    events.emit("open-vault-file", boost::json::value(*path));
    return true;
}

}  // namespace brevant
