#pragma once
// Updates: `UpdateState` and the update commands. (Placeholder until the updater lands.)
#include <optional>
#include <string>

#include "command_result.hpp"
#include "host_context.hpp"

namespace brevant {

class UpdateState {};

// pending_update: the version of the staged release, if any.
std::optional<std::string> pending_update(UpdateState& state);

void check_for_update(HostContext& host, Reply reply);
void download_update(HostContext& host, Reply reply);
void install_update(HostContext& host, Reply reply);

// The setup step's background update loop.
void start_update_loop(HostContext& host);

}  // namespace brevant
