#pragma once
// The twelve host commands as one registry: each entry names a command, says whether it answers
// on the calling thread, decodes its arguments and runs it. Dispatch and the list of names both
// come from the table, so a command cannot be listed without being run.
#include <boost/json/value.hpp>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/context.hpp"
#include "bridge/command_result.hpp"

namespace brevant {

enum class CommandKind { Synchronous, Asynchronous };

// Decoded arguments: none, or the APDU bytes of ledger_exchange.
using Apdu = std::vector<std::uint8_t>;
using CommandArgs = std::variant<std::monostate, Apdu>;

struct Command {
    std::string_view name;
    CommandKind kind;
    // Turns the page's argument object into CommandArgs; the error is the bridge's own text.
    std::expected<CommandArgs, std::string> (*decode)(std::string_view name,
                                                      const boost::json::value& args);
    // Answers through `reply` exactly once.
    void (*run)(HostContext& host, CommandArgs args, Reply reply);
};

std::span<const Command> command_table();

// A call whose name and arguments passed the bridge's checks.
struct DecodedCall {
    const Command* command;
    CommandArgs args;
};

// Looks the name up and decodes the named arguments; the error is the bridge's own text.
[[nodiscard]] std::expected<DecodedCall, std::string> decode_call(std::string_view name,
                                                                  const boost::json::value& args);

// Runs a decoded call: a synchronous one at once on the calling (main) thread, an asynchronous
// one as a task on the runtime. `reply` is called exactly once.
void run_command(HostContext& host, DecodedCall call, Reply reply);

}  // namespace brevant
