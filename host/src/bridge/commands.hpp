#pragma once
// The twelve host commands: their table, argument decoding, and dispatch.
#include <boost/json/value.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_result.hpp"
#include "app/context.hpp"

namespace brevant {

enum class CommandKind { Synchronous, Asynchronous };

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
};

std::span<const CommandEntry> command_table();

// A call whose name and arguments passed the bridge's checks.
struct DecodedCall {
    const CommandEntry* entry;
    std::vector<std::uint8_t> apdu;  // ledger_exchange only
};

// Looks the name up and decodes the named arguments; the error is the bridge's own text.
std::expected<DecodedCall, std::string> decode_call(std::string_view name,
                                                    const boost::json::value& args);

// Runs a decoded call: a synchronous one at once on the calling (main) thread, an asynchronous
// one as a task on the runtime. `reply` is called exactly once.
void run_command(HostContext& host, const DecodedCall& call, Reply reply);

}  // namespace brevant
