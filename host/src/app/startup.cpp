/*
 * Assembles the host and runs it until the process ends. run settles the single-instance role,
 * builds the configuration, brings up GTK, then creates the runtime, shell and HostContext and
 * wires the handlers before the window. Page calls go from the shell through decode_call to
 * run_command, while second launches and termination signals come in through callbacks. The
 * states, runtime, shell and context are function statics, so those callbacks can use them without
 * captures.
 */
#include "app/startup.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "base/config.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "bridge/commands.hpp"
#include "ledger/commands.hpp"
#include "platform/dirs.hpp"
#include "platform/single_instance.hpp"
#include "platform/threads.hpp"
#include "shell/assets.hpp"
#include "shell/window.hpp"
#include "supervisor/state.hpp"
#include "update/updater.hpp"
#include "vault/pending_vault.hpp"

namespace brevant {

namespace {

constexpr std::size_t kBuildThreadStack = 8 * 1024 * 1024;
// Differs from the 1 used for a missing display, so a caller can tell the two start-up failures
// apart.
constexpr int kBuildFailedExitCode = 101;

// The process-wide managed states, created empty before the event loop starts.
struct ManagedStates {
    SupervisorState supervisor;
    PendingVault pending_vault;
    UpdateState update;
    LedgerState ledger;
};

struct BuiltConfiguration {
    std::string start_url;
    std::unique_ptr<AssetTable> assets;
};

// Configuration and the asset table are built on a thread of their own with a large stack.
std::optional<BuiltConfiguration> build_configuration(
    std::vector<EmbeddedFile> (*embedded_files)()) {
    // Filled in on the other thread and read only after run_with_stack returns. It stays empty
    // when the table has no entry for "/" or an exception was caught, so the caller handles one
    // kind of failure.
    std::optional<BuiltConfiguration> result;
    const bool ran = platform::run_with_stack(kBuildThreadStack, [&] {
        try {
            auto table =
                std::make_unique<AssetTable>(embedded_files(), config::content_security_policy());
            if (!table->resolve("/")) return;
            result = BuiltConfiguration{config::start_url(), std::move(table)};
        } catch (const std::exception& e) {
            log::error(log::target::kLib, "The built-in configuration could not be built: {}",
                       e.what());
        }
    });
    if (!ran) return std::nullopt;
    return result;
}

std::vector<std::string> arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

// Compares whole arguments from index 1, skipping the program name; "--automation=1" would not
// match "--automation".
bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == flag) return true;
    }
    return false;
}

}  // namespace

void run(int argc, char** argv, std::vector<EmbeddedFile> (*embedded_files)()) {
    // Copied before gtk_init_check, which may remove the options it recognises from argc and argv;
    // the later uses need the full list.
    const std::vector<std::string> args = arguments(argc, argv);
    log::init(platform::log_dir());

    // A second launch hands over to the running instance and ends here.
    std::error_code ec;
    platform::SingleInstance instance(platform::SingleInstance::default_socket_path());
    const auto role = instance.acquire({std::filesystem::current_path(ec).string(), args});
    // There are three outcomes: an error continues without listening, Secondary exits, and Primary
    // continues and later accepts hand-overs.
    if (!role) {
        log::warn(log::target::kLib, "Single-instance check failed, going on alone: {}",
                  role.error());
    } else if (*role == platform::SingleInstance::Role::Secondary) {
        std::exit(0);
    }

    static ManagedStates states;

    auto configuration = build_configuration(embedded_files);
    if (!configuration) {
        std::fprintf(stderr, "Brevant: the built-in configuration or web UI could not be loaded\n");
        std::exit(kBuildFailedExitCode);
    }

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Brevant could not start: no display is available.\n");
        std::exit(1);
    }

    static AsyncRuntime runtime;
    // The shell gets a raw pointer into configuration, a local of run. run leaves through
    // std::exit, which destroys statics but not locals, so the asset table outlives the shell.
    static Shell shell(ShellOptions{configuration->assets.get(), configuration->start_url,
                                    has_flag(args, "--automation")});
    static HostContext host{runtime,       shell,        states.supervisor, states.pending_vault,
                            states.update, states.ledger};

    shell.set_invoke_handler([](const bridge::InvokeRequest& request, Reply reply) {
        // Exactly one path takes the reply: a call that cannot be decoded is answered here,
        // otherwise the reply moves into run_command.
        auto call = decode_call(request.command, request.args);
        if (!call) return reply(std::unexpected(call.error()));
        run_command(host, std::move(*call), std::move(reply));
    });
    // The exit request and the final exit both stop the engine; stopping twice is harmless.
    const auto stop_engine = [] {
        if (states.supervisor.started()) stop_engine_and_wait(states.supervisor);
    };
    shell.set_exit_handler(stop_engine);

    if (role && *role == platform::SingleInstance::Role::Primary) {
        instance.listen([](platform::HandOver hand_over) {
            receive_second_launch_vault(states.pending_vault, shell, hand_over.argv,
                                        hand_over.working_dir);
            shell.focus_main_window();
        });
    }
    // GLib runs these callbacks from the main loop rather than in signal context, so they may call
    // into the shell. Each source removes itself after its first signal.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal,
            [](gpointer) -> gboolean {
                shell.request_exit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }

    shell.create_main_window();

    // The setup step: after the window exists, before any page command can arrive.
    store_startup_vault(states.pending_vault, args);
    start_supervisor(host);
    start_update_loop(host);

    shell.run();
    // Covers a loop that ended without the exit handler having run. The engine is stopped while
    // the runtime is still up, and the runtime is shut down after it.
    stop_engine();
    runtime.shutdown();
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace brevant
