#include "bridge/commands.hpp"

#include <array>

#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>

#include "base/config.hpp"
#include "engine_link/health.hpp"
#include "ledger/commands.hpp"
#include "base/runtime.hpp"
#include "supervisor/state.hpp"
#include "update/updater.hpp"
#include "vault/pending_vault.hpp"

namespace brevant {

namespace json = boost::json;

namespace {

constexpr std::array<CommandEntry, 12> kCommands{{
    {"app_version", CommandKind::Synchronous},
    {"get_process_status", CommandKind::Synchronous},
    {"take_pending_vault_file", CommandKind::Synchronous},
    {"pending_update", CommandKind::Synchronous},
    {"restart_backend", CommandKind::Asynchronous},
    {"backend_health", CommandKind::Asynchronous},
    {"check_for_update", CommandKind::Asynchronous},
    {"download_update", CommandKind::Asynchronous},
    {"install_update", CommandKind::Asynchronous},
    {"ledger_open", CommandKind::Asynchronous},
    {"ledger_exchange", CommandKind::Asynchronous},
    {"ledger_close", CommandKind::Asynchronous},
}};

std::string invalid_args(std::string_view command, std::string_view key, std::string_view why) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

std::expected<std::vector<std::uint8_t>, std::string> decode_apdu(const json::value& args) {
    const auto* object = args.if_object();
    const json::value* apdu = object ? object->if_contains("apdu") : nullptr;
    if (!apdu || apdu->is_null()) {
        return std::unexpected(invalid_args("ledger_exchange", "apdu", "missing required key apdu"));
    }
    const auto* array = apdu->if_array();
    if (!array) {
        return std::unexpected(
            invalid_args("ledger_exchange", "apdu", "expected an array of integers 0..255"));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(array->size());
    for (const auto& item : *array) {
        std::int64_t v = -1;
        if (item.is_int64()) v = item.get_int64();
        else if (item.is_uint64() && item.get_uint64() <= 255) v = static_cast<std::int64_t>(item.get_uint64());
        if (v < 0 || v > 255) {
            return std::unexpected(invalid_args("ledger_exchange", "apdu",
                                                "expected an array of integers 0..255"));
        }
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

json::value optional_text(std::optional<std::string> text) {
    if (!text) return nullptr;
    return json::value(std::move(*text));
}

void run_synchronous(HostContext& host, std::string_view name, const Reply& reply) {
    if (name == "app_version") return reply(json::value(std::string(config::kVersion)));
    if (name == "get_process_status") return reply(process_status(host.supervisor));
    if (name == "take_pending_vault_file") return reply(optional_text(host.pending_vault.take()));
    if (name == "pending_update") return reply(optional_text(pending_update(host.update)));
}

void run_asynchronous(HostContext& host, std::string_view name, std::vector<std::uint8_t> apdu,
                      Reply reply) {
    if (name == "restart_backend") {
        request_manual_restart(host.supervisor);
        return reply(json::value("restart initiated"));
    }
    if (name == "backend_health") return engine_health(host, std::move(reply));
    if (name == "check_for_update") return check_for_update(host, std::move(reply));
    if (name == "download_update") return download_update(host, std::move(reply));
    if (name == "install_update") return install_update(host, std::move(reply));
    if (name == "ledger_open") return ledger_open(host, std::move(reply));
    if (name == "ledger_exchange") return ledger_exchange(host, std::move(apdu), std::move(reply));
    if (name == "ledger_close") return ledger_close(host, std::move(reply));
}

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

std::expected<DecodedCall, std::string> decode_call(std::string_view name, const json::value& args) {
    const CommandEntry* entry = nullptr;
    for (const auto& c : kCommands) {
        if (c.name == name) entry = &c;
    }
    if (!entry) return std::unexpected(fmt::format("command {} not found", name));
    if (!args.is_null() && !args.is_object()) {
        return std::unexpected(fmt::format("invalid args for command `{}`: expected an object", name));
    }
    DecodedCall call{entry, {}};
    if (name == "ledger_exchange") {
        auto apdu = decode_apdu(args);
        if (!apdu) return std::unexpected(apdu.error());
        call.apdu = std::move(*apdu);
    }
    return call;
}

void run_command(HostContext& host, const DecodedCall& call, Reply reply) {
    if (call.entry->kind == CommandKind::Synchronous) {
        run_synchronous(host, call.entry->name, reply);
        return;
    }
    boost::asio::post(host.runtime.io(),
                      [&host, name = call.entry->name, apdu = call.apdu, reply = std::move(reply)]() mutable {
                          run_asynchronous(host, name, std::move(apdu), std::move(reply));
                      });
}

}  // namespace brevant
