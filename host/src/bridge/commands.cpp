/*
 * Maps a command name sent by the page to a decoder and a handler through one constant table.
 * decode_call finds the entry and turns the JSON arguments into a typed variant; run_command then
 * runs the handler at once or posts it to the runtime, as the entry's kind says. Handlers return
 * nothing and answer through the Reply they receive, either directly or by handing it on to the
 * function that does the work.
 */
#include "bridge/commands.hpp"

#include <fmt/format.h>

#include <array>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>

#include "base/config.hpp"
#include "base/runtime.hpp"
#include "engine_link/health.hpp"
#include "ledger/commands.hpp"
#include "supervisor/state.hpp"
#include "update/updater.hpp"
#include "vault/pending_vault.hpp"

namespace brevant {

namespace json = boost::json;

namespace {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view why) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

// Ignores what the page sent, so surplus keys are not an error, and yields the monostate
// alternative.
std::expected<CommandArgs, std::string> no_args(std::string_view, const json::value&) {
    return CommandArgs{};
}

std::expected<CommandArgs, std::string> apdu_args(std::string_view name, const json::value& args) {
    const auto* object = args.if_object();
    // Null arguments get past decode_call, so they end up here and are reported as a missing key.
    const json::value* apdu = object ? object->if_contains("apdu") : nullptr;
    if (!apdu || apdu->is_null())
        return std::unexpected(invalid_args(name, "apdu", "missing required key apdu"));
    const auto* array = apdu->if_array();
    if (!array)
        return std::unexpected(invalid_args(name, "apdu", "expected an array of integers 0..255"));
    Apdu bytes;
    bytes.reserve(array->size());
    for (const auto& item : *array) {
        // Starting at -1 lets one range check refuse every bad item: text, fractions and oversized
        // unsigned values leave v as it is. 255 passes, 256 is read as a signed integer and fails
        // the check, and 1.0 is refused because it parses as a double.
        std::int64_t v = -1;
        if (item.is_int64())
            v = item.get_int64();
        else if (item.is_uint64() && item.get_uint64() <= 255)
            v = static_cast<std::int64_t>(item.get_uint64());
        if (v < 0 || v > 255)
            return std::unexpected(
                invalid_args(name, "apdu", "expected an array of integers 0..255"));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return CommandArgs{std::move(bytes)};
}

// No text becomes JSON null rather than an empty string, so the page can tell the two apart.
json::value optional_text(std::optional<std::string> text) {
    if (!text) return nullptr;
    return json::value(std::move(*text));
}

using enum CommandKind;

// Lambdas without captures convert to function pointers, which lets the whole table be a
// compile-time constant. The array size must match the list: with too few entries the rest are
// empty and fail the check below, and with too many the code does not compile.
constexpr std::array<Command, 12> kCommands{{
    {"app_version", Synchronous, no_args,
     [](HostContext&, CommandArgs, Reply reply) {
         reply(json::value(std::string(config::kVersion)));
     }},
    {"get_process_status", Synchronous, no_args,
     [](HostContext& host, CommandArgs, Reply reply) { reply(process_status(host.supervisor)); }},
    {"take_pending_vault_file", Synchronous, no_args,
     [](HostContext& host, CommandArgs, Reply reply) {
         reply(optional_text(host.pending_vault.take()));
     }},
    {"pending_update", Synchronous, no_args,
     [](HostContext& host, CommandArgs, Reply reply) {
         reply(optional_text(pending_update(host.update)));
     }},
    {"restart_backend", Asynchronous, no_args,
     [](HostContext& host, CommandArgs, Reply reply) {
         // The reply follows as soon as this call returns and carries no outcome of the restart.
         request_manual_restart(host.supervisor);
         reply(json::value("restart initiated"));
     }},
    {"backend_health", Asynchronous, no_args,
     [](HostContext& host, CommandArgs, Reply reply) { engine_health(host, std::move(reply)); }},
    {"check_for_update", Asynchronous, no_args,
     [](HostContext& host, CommandArgs, Reply reply) { check_for_update(host, std::move(reply)); }},
    {"download_update", Asynchronous, no_args,
     [](HostContext& host, CommandArgs, Reply reply) { download_update(host, std::move(reply)); }},
    {"install_update", Asynchronous, no_args,
     [](HostContext& host, CommandArgs, Reply reply) { install_update(host, std::move(reply)); }},
    {"ledger_open", Asynchronous, no_args,
     [](HostContext& host, CommandArgs, Reply reply) { ledger_open(host, std::move(reply)); }},
    {"ledger_exchange", Asynchronous, apdu_args,
     [](HostContext& host, CommandArgs args, Reply reply) {
         // std::get throws if the variant holds another alternative, so this handler depends on
         // being paired with apdu_args in the same entry.
         ledger_exchange(host, std::get<Apdu>(std::move(args)), std::move(reply));
     }},
    {"ledger_close", Asynchronous, no_args,
     [](HostContext& host, CommandArgs, Reply reply) { ledger_close(host, std::move(reply)); }},
}};

// Every entry decodes and runs, and no name is listed twice.
constexpr bool registry_is_sound(std::span<const Command> commands) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].name.empty() || !commands[i].decode || !commands[i].run) return false;
        // Comparing with later entries alone is enough, as each pair is then seen once.
        for (std::size_t j = i + 1; j < commands.size(); ++j)
            if (commands[i].name == commands[j].name) return false;
    }
    return true;
}
static_assert(registry_is_sound(kCommands),
              "every host command needs a unique name, a decoder "
              "and a handler");

}  // namespace

std::span<const Command> command_table() {
    return kCommands;
}

std::expected<DecodedCall, std::string> decode_call(std::string_view name,
                                                    const json::value& args) {
    const auto found = std::ranges::find(kCommands, name, &Command::name);
    if (found == kCommands.end()) return std::unexpected(fmt::format("command {} not found", name));
    // Null is let through as well as an object, so a decoder must cope with both.
    if (!args.is_null() && !args.is_object())
        return std::unexpected(
            fmt::format("invalid args for command `{}`: expected an object", name));
    auto decoded = found->decode(found->name, args);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    // The pointer refers to the constant table, which lives as long as the program, so the call
    // can be moved to another thread.
    return DecodedCall{&*found, std::move(*decoded)};
}

void run_command(HostContext& host, DecodedCall call, Reply reply) {
    // On this path the reply may already have been called when run_command returns.
    if (call.command->kind == CommandKind::Synchronous) {
        call.command->run(host, std::move(call.args), std::move(reply));
        return;
    }
    // The call and the reply are moved into the task because this function returns before it runs.
    // The host is captured by reference and must outlive the task. The lambda is mutable so that
    // both can be moved on to the handler.
    boost::asio::post(host.runtime.io(),
                      [&host, call = std::move(call), reply = std::move(reply)]() mutable {
                          call.command->run(host, std::move(call.args), std::move(reply));
                      });
}

}  // namespace brevant
