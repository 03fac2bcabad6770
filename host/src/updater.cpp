/*
 * Answers the check, download and install commands at once with one shared error through `reply`.
 * No version is ever pending, and starting the update loop writes a log line without launching any
 * work.
 */
#include "updater.hpp"

#include "log.hpp"

namespace brevant {

namespace {
const std::string kNotAvailable = "Updates are not available in this build.";
}

std::optional<std::string> pending_update(UpdateState&) { return std::nullopt; }

void check_for_update(HostContext&, Reply reply) { reply(std::unexpected(kNotAvailable)); }
void download_update(HostContext&, Reply reply) { reply(std::unexpected(kNotAvailable)); }
void install_update(HostContext&, Reply reply) { reply(std::unexpected(kNotAvailable)); }

void start_update_loop(HostContext&) {
    log::info(log::target::kUpdater, "[Updater] Update checks are not part of this build yet");
}

}  // namespace brevant
