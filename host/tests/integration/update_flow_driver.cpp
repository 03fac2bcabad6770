// Runs the real update commands against a test release server. Commands arrive on standard input
// one a line ("check", "download", "pending", "install", "loop"); answers, events and the engine
// steps an install takes are written to standard output as JSON lines, beside the log lines.
// Options: --endpoint URL (repeatable), --pubkey B64, --ca-file PATH, --check-limit-ms N,
// --loop-first-ms N, --loop-interval-ms N, --install-folder PATH, --package-managed yes|no.
#include <atomic>
#include <boost/json.hpp>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "base/runtime.hpp"
#include "bridge/events.hpp"
#include "ledger/commands.hpp"
#include "supervisor/state.hpp"
#include "update/updater.hpp"
#include "vault/pending_vault.hpp"

namespace json = boost::json;
using namespace brevant;

namespace {

// Answers and events can be printed from threads other than the one reading standard input, so
// each JSON line is written and flushed under this lock.
std::mutex output_mutex;

void print(const json::object& line) {
    std::lock_guard lock(output_mutex);
    std::fputs((json::serialize(line) + "\n").c_str(), stdout);
    // Flushed line by line: a piped stdout is buffered in blocks, and a reader waiting for a reply
    // before sending its next command would otherwise wait on.
    std::fflush(stdout);
}

class PrintingEvents : public EventSink {
  public:
    void emit(std::string_view event, json::value payload) override {
        print({{"event", event}, {"payload", std::move(payload)}});
    }
};

// Counts commands that were started but not yet answered. main adds one before each start and the
// reply callback takes it away again.
struct Outstanding {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    void add() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void done() {
        std::lock_guard lock(mutex);
        --count;
        // Notified with the mutex still held, so the waiter cannot leave wait_all, and let this
        // object go, before notify_all has returned.
        changed.notify_all();
    }
    void wait_all() {
        std::unique_lock lock(mutex);
        // Testing the count makes this return at once when nothing is outstanding and go back to
        // sleep after a spurious wake-up.
        changed.wait(lock, [this] { return count == 0; });
    }
};

UpdaterOptions options_from(int argc, char** argv) {
    UpdaterOptions options;
    // Drops any default endpoints, so the list holds just what --endpoint gives, in command-line
    // order.
    options.settings.endpoints.clear();
    // Each hook prints its step instead of touching an engine. The inner lambda copies the text
    // because it runs long after engine_step has returned.
    const auto engine_step = [](std::string step) { return [step] { print({{"engine", step}}); }; };
    options.install.stop_engine = engine_step("stop");
    options.install.resume_engine = engine_step("resume");
    options.install.start_engine = engine_step("start");
    // Flags and values are read in pairs. An unknown flag is skipped with its value, and a last
    // flag without a value is not read.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--endpoint")
            options.settings.endpoints.push_back(value);
        else if (flag == "--pubkey")
            options.settings.public_key = value;
        else if (flag == "--ca-file")
            options.http.ca_file = value;
        else if (flag == "--check-limit-ms")
            options.check_limit = std::chrono::milliseconds(std::stol(value));
        else if (flag == "--loop-first-ms")
            options.first_check_delay = std::chrono::milliseconds(std::stol(value));
        else if (flag == "--loop-interval-ms")
            options.check_interval = std::chrono::milliseconds(std::stol(value));
        else if (flag == "--install-folder")
            options.install.install_folder = value;
        else if (flag == "--package-managed")
            options.package_managed = value == "yes";
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    AsyncRuntime runtime;
    PrintingEvents events;
    SupervisorState supervisor;
    PendingVault pending_vault;
    UpdateState update(options_from(argc, argv));
    LedgerState ledger;
    HostContext host{runtime, events, supervisor, pending_vault, update, ledger};
    Outstanding outstanding;

    std::string line;
    while (std::getline(std::cin, line)) {
        // The loop gets no reply line and is not counted, so the end of input does not wait for
        // it.
        if (line == "loop") {
            start_update_loop(host);
            continue;
        }
        if (line == "pending") {
            const auto version = pending_update(update);
            print({{"reply", line},
                   {"ok", true},
                   {"value", version ? json::value(*version) : json::value(nullptr)}});
            continue;
        }
        void (*command)(HostContext&, Reply) = nullptr;
        if (line == "check")
            command = check_for_update;
        else if (line == "download")
            command = download_update;
        else if (line == "install")
            command = install_update;
        // The pointer is still null when the text matched none of the three commands.
        if (!command) {
            print({{"unknown", line}});
            continue;
        }
        // Counted before the command starts, because the reply may come before the call returns.
        outstanding.add();
        // The callback copies line, which the next read overwrites, but refers to outstanding,
        // which main keeps until the count is zero.
        command(host, [line, &outstanding](CommandResult result) {
            if (result)
                print({{"reply", line}, {"ok", true}, {"value", *result}});
            else
                print({{"reply", line}, {"ok", false}, {"error", result.error()}});
            outstanding.done();
        });
    }
    // Reached at the end of input; replies must be in before the runtime shuts down.
    outstanding.wait_all();
    runtime.shutdown();
    return 0;
}
