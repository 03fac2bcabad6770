/*
 * Follows a call from the page into the host and back: message text is parsed by kind, a command
 * name and its arguments are decoded into a typed call, the command runs, and its answer is
 * encoded as JSON. The parsing, decoding and encoding tests need no host. The command tests build
 * one whose event sink discards everything, and wait on a promise for each reply. The last test
 * compares the command table, with its order and kinds, against a written-out list.
 */
#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <future>

#include "base/runtime.hpp"
#include "bridge/commands.hpp"
#include "build_config.hpp"
#include "ledger/commands.hpp"
#include "supervisor/state.hpp"
#include "update/updater.hpp"
#include "vault/pending_vault.hpp"

namespace json = boost::json;
using namespace brevant;

// decode_call gives either a typed call or an error text, so bad input is turned away without a
// host. Rows that fail name just a part of the expected text.
TEST(BridgeDecoding, RejectsUnknownNamesAndBadArgumentsBeforeAnyCommandRuns) {
    struct Case {
        std::string name;
        std::string args;
        bool accepted;
        std::string error_part;
    };
    // Null arguments count as an empty object and extra keys are ignored, but a null apdu counts
    // as missing. 256, -1 and 1.5 each break the byte rule, while an empty array passes.
    const std::vector<Case> cases = {
        {"app_version", "{}", true, ""},
        {"app_version", "null", true, ""},
        {"get_process_status", "{\"extra\":1}", true, ""},
        {"no_such_command", "{}", false, "command no_such_command not found"},
        {"app_version", "[1]", false, "expected an object"},
        {"ledger_exchange", "{}", false, "missing required key apdu"},
        {"ledger_exchange", "{\"apdu\":null}", false, "missing required key apdu"},
        {"ledger_exchange", "{\"apdu\":\"e0c4\"}", false, "integers 0..255"},
        {"ledger_exchange", "{\"apdu\":[224,256]}", false, "integers 0..255"},
        {"ledger_exchange", "{\"apdu\":[-1]}", false, "integers 0..255"},
        {"ledger_exchange", "{\"apdu\":[1.5]}", false, "integers 0..255"},
        {"ledger_exchange", "{\"apdu\":[224,1,0,0,0]}", true, ""},
        {"ledger_exchange", "{\"apdu\":[]}", true, ""},
    };
    for (const auto& c : cases) {
        auto call = decode_call(c.name, json::parse(c.args));
        EXPECT_EQ(call.has_value(), c.accepted) << c.name << " " << c.args;
        // The error may be read only if decoding failed; a call accepted by mistake was already
        // reported by the check above.
        if (!c.accepted && !call) {
            EXPECT_NE(call.error().find(c.error_part), std::string::npos) << call.error();
        }
    }
    auto apdu = decode_call("ledger_exchange", json::parse("{\"apdu\":[224,1,255]}"));
    ASSERT_TRUE(apdu);
    // The numbers arrive as bytes in the same order, up to the highest allowed value, 255.
    EXPECT_EQ(std::get<Apdu>(apdu->args), (Apdu{224, 1, 255}));
}

// The parsed message is a variant, and std::get throws when it holds another alternative, so these
// reads check the chosen kind as well as the fields.
TEST(BridgeMessages, ParsedByKind) {
    auto invoke = bridge::parse_message(R"({"kind":"invoke","command":"app_version","args":{}})");
    ASSERT_TRUE(invoke);
    EXPECT_EQ(std::get<bridge::InvokeRequest>(*invoke).command, "app_version");

    auto open = bridge::parse_message(
        R"({"kind":"dialog","type":"open","options":{"title":"Open vault","multiple":false,
            "filters":[{"name":"Vaults","extensions":["brvdb","sqlite"]}]}})");
    ASSERT_TRUE(open);
    const auto& options = std::get<bridge::OpenDialogRequest>(*open).options;
    EXPECT_EQ(options.title, "Open vault");
    // Must stop the test on a wrong count, since filters[0] is read next.
    ASSERT_EQ(options.filters.size(), 1u);
    EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"brvdb", "sqlite"}));

    auto save = bridge::parse_message(
        R"({"kind":"dialog","type":"save","options":{"defaultPath":"new.brvdb"}})");
    ASSERT_TRUE(save);
    EXPECT_EQ(std::get<bridge::SaveDialogRequest>(*save).options.default_path, "new.brvdb");

    // In order: no text, not an object, an invoke without a command, an unknown kind, an unknown
    // dialog type, and a filter without extensions.
    for (const char* bad :
         {"", "[]", "{\"kind\":\"invoke\"}", "{\"kind\":\"shell\"}",
          "{\"kind\":\"dialog\",\"type\":\"print\"}",
          "{\"kind\":\"dialog\",\"type\":\"open\",\"options\":{\"filters\":[{\"name\":\"x\"}]}}"}) {
        EXPECT_FALSE(bridge::parse_message(bad)) << bad;
    }
}

// A success has "value" even when it is null, and a failure has "error" instead. The event script
// does nothing while the page has not defined its hook, and quotes in a path are escaped so that
// they cannot end the string literal.
TEST(BridgeMessages, AnswersAndEvents) {
    EXPECT_EQ(bridge::encode_answer(json::value("1.0.127")), R"({"ok":true,"value":"1.0.127"})");
    EXPECT_EQ(bridge::encode_answer(json::value(nullptr)), R"({"ok":true,"value":null})");
    EXPECT_EQ(bridge::encode_answer(std::unexpected(std::string("unreachable"))),
              R"({"ok":false,"error":"unreachable"})");
    EXPECT_EQ(
        bridge::event_script("open-vault-file", json::value("/a/\"b\".brvdb")),
        R"(window.__BREVANT_EVENT__ && window.__BREVANT_EVENT__("open-vault-file", "/a/\"b\".brvdb");)");
}

namespace {

struct NullSink : EventSink {
    void emit(std::string_view, json::value) override {}
};

// A complete host for one test. The context is built from the members above it, and members are
// initialized in declaration order, so it has to stay last.
struct Host {
    AsyncRuntime runtime{1, 1};
    NullSink sink;
    SupervisorState supervisor;
    PendingVault pending;
    UpdateState update;
    LedgerState ledger;
    HostContext context{runtime, sink, supervisor, pending, update, ledger};

    // Decodes the name with empty arguments and runs the command, then blocks until its reply.
    // Synchronous and asynchronous commands can therefore be tested alike.
    CommandResult call(std::string_view name) {
        auto decoded = decode_call(name, json::object{});
        EXPECT_TRUE(decoded);
        std::promise<CommandResult> answer;
        auto future = answer.get_future();
        run_command(context, *decoded,
                    [&answer](CommandResult r) { answer.set_value(std::move(r)); });
        // Waiting here keeps the promise, which the callback uses by reference, in scope until the
        // reply has arrived.
        return future.get();
    }
};

}  // namespace

TEST(Commands, AnswerAsDocumentedBeforeTheSupervisorStarts) {
    Host host;
    EXPECT_EQ(host.call("app_version"), CommandResult(json::value(build::kVersion)));
    EXPECT_EQ(
        *host.call("get_process_status"),
        json::parse(
            R"({"state":"stopped","pid":null,"uptime_secs":null,"restart_count":0,"message":null,"phase":null})"));
    // The check above compares JSON objects, which are equal whatever the order of their keys;
    // comparing the text fixes the order too.
    EXPECT_EQ(
        json::serialize(*host.call("get_process_status")),
        R"({"state":"stopped","pid":null,"uptime_secs":null,"restart_count":0,"message":null,"phase":null})");
    EXPECT_EQ(host.call("restart_backend"), CommandResult(json::value("restart initiated")));
    EXPECT_EQ(host.call("take_pending_vault_file"), CommandResult(json::value(nullptr)));
    // Taking the path also clears it: the first call returns it and the second is back to null.
    host.pending.put("/v/home.brvdb");
    EXPECT_EQ(host.call("take_pending_vault_file"), CommandResult(json::value("/v/home.brvdb")));
    EXPECT_EQ(host.call("take_pending_vault_file"), CommandResult(json::value(nullptr)));
    EXPECT_EQ(host.call("pending_update"), CommandResult(json::value(nullptr)));
}

// Whole lists are compared, so adding, removing or moving a command, or changing its kind, fails
// until this list is changed as well.
TEST(Commands, TheTableHoldsTheTwelveCommandsWithTheirKinds) {
    const std::vector<std::pair<std::string_view, CommandKind>> expected = {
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
    };
    std::vector<std::pair<std::string_view, CommandKind>> listed;
    for (const Command& command : command_table()) listed.emplace_back(command.name, command.kind);
    EXPECT_EQ(listed, expected);
}
