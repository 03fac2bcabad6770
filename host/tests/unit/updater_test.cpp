/*
 * Runs the update commands against a HostContext and checks both what each one answers and which
 * events it emits along the way. The paths covered are refusals and failures: unusable settings,
 * nothing staged, a missing install folder and a package-managed install. Releases are put
 * straight into UpdateState, so no test has to download one first. The engine callbacks append
 * words to a vector, which lets a test compare the order of the steps or prove that none ran.
 */
#include "update/updater.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "base/runtime.hpp"
#include "bridge/events.hpp"
#include "ledger/commands.hpp"
#include "supervisor/state.hpp"
#include "vault/pending_vault.hpp"

using namespace brevant;
namespace json = boost::json;

namespace {

// Keeps events in the order they were emitted. The mutex allows a command to emit from a runtime
// thread while the test thread reads.
class RecordingEvents : public EventSink {
  public:
    void emit(std::string_view event, json::value payload) override {
        std::lock_guard lock(mutex);
        seen.emplace_back(std::string(event), std::move(payload));
    }
    // Returns a copy made under the lock, so the comparison in a test runs without holding it.
    std::vector<std::pair<std::string, json::value>> all() {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, json::value>> seen;
};

// The update commands with a test's options, answering through futures.
struct Harness {
    explicit Harness(UpdaterOptions options) : update(std::move(options)) {}
    // Blocks until the command replies, so a command that never replies hangs the test. It must
    // reply exactly once: a second set_value throws, and the promise lives on this stack frame.
    CommandResult call(void (*command)(HostContext&, Reply)) {
        std::promise<CommandResult> answer;
        auto future = answer.get_future();
        command(host, [&answer](CommandResult r) { answer.set_value(std::move(r)); });
        return future.get();
    }
    AsyncRuntime runtime{1, 2};
    RecordingEvents events;
    SupervisorState supervisor;
    PendingVault pending_vault;
    UpdateState update;
    LedgerState ledger;
    // Initialised from the members above, so it has to stay declared after them.
    HostContext host{runtime, events, supervisor, pending_vault, update, ledger};
};

// The default key is not empty, so the missing-key error appears only where a test passes an empty
// string.
UpdaterOptions options_with(std::vector<std::string> endpoints, std::string key = "a-key") {
    UpdaterOptions options;
    options.settings.endpoints = std::move(endpoints);
    options.settings.public_key = std::move(key);
    return options;
}

}  // namespace

TEST(Updater, SettingsItCannotWorkWithMakeTheUpdaterUnavailable) {
    // Each row breaks one setting and leaves the other usable, so its text can have only one
    // cause.
    const std::vector<std::pair<UpdaterOptions, std::string>> cases = {
        {options_with({}), "Updater unavailable: no update endpoints are configured"},
        {options_with({"http://example.test/latest.json"}),
         "Updater unavailable: the update endpoint http://example.test/latest.json is not an HTTPS "
         "address"},
        {options_with({"https://example.test/latest.json"}, ""),
         "Updater unavailable: no update public key is configured"},
    };
    for (const auto& [options, text] : cases) {
        Harness h(options);
        EXPECT_EQ(h.call(check_for_update), CommandResult(std::unexpected(text)));
        // A download that has to check first fails with the same text and says so.
        EXPECT_EQ(h.call(download_update), CommandResult(std::unexpected(text)));
        // Two commands failed but one event is expected: check_for_update reports its error only
        // in the answer, while download_update also emits it.
        EXPECT_EQ(h.events.all(), (std::vector<std::pair<std::string, json::value>>{
                                      {"update-failed", json::value(text)}}));
        EXPECT_FALSE(h.update.downloading());
    }
}

TEST(Updater, InstallThatFailsBringsTheEngineBackAndConsumesTheRelease) {
    // Declared before the harness because the callbacks hold a reference to it.
    std::vector<std::string> steps;
    UpdaterOptions options = options_with({"https://example.test/latest.json"});
    options.install.stop_engine = [&] { steps.push_back("stop"); };
    options.install.resume_engine = [&] { steps.push_back("resume"); };
    options.install.start_engine = [&] { steps.push_back("start"); };
    options.install.install_folder = "/nonexistent-brevant-install/brevant";
    Harness h(options);

    // With nothing staged the install ends before the engine is touched. It emits nothing either,
    // as the single event expected at the end shows.
    EXPECT_EQ(h.call(install_update),
              CommandResult(std::unexpected("No update has been downloaded yet")));
    EXPECT_TRUE(steps.empty());

    update::Release release;
    release.version = "1.0.128";
    h.update.stage({release, {1, 2, 3}});
    EXPECT_EQ(pending_update(h.update), "1.0.128");
    const auto result = h.call(install_update);
    // Has to be an ASSERT: calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "The install folder /nonexistent-brevant-install/brevant does not exist");
    // The folder error surfaces only after the engine was stopped, so the failure path must run
    // resume and then start.
    EXPECT_EQ(steps, (std::vector<std::string>{"stop", "resume", "start"}));
    EXPECT_EQ(h.events.all(), (std::vector<std::pair<std::string, json::value>>{
                                  {"update-failed", json::value(result.error())}}));
    // The failed install used up the staged release, so another attempt needs it staged again.
    EXPECT_EQ(pending_update(h.update), std::nullopt);
}

// begin_download tests and sets the flag in one call: the first caller gets true, the next false,
// until end_download clears it.
TEST(Updater, DownloadFlagIsOneExchange) {
    UpdateState state(options_with({}));
    EXPECT_TRUE(state.begin_download());
    EXPECT_FALSE(state.begin_download());
    state.end_download();
    EXPECT_TRUE(state.begin_download());
}

TEST(Updater, PackageManagedInstallRefusesToDownloadOrInstall) {
    constexpr std::string_view kText = "Installed by the system package manager — update it there";
    std::vector<std::string> steps;
    UpdaterOptions options = options_with({"https://example.test/latest.json"});
    options.package_managed = true;
    options.install.stop_engine = [&] { steps.push_back("stop"); };
    options.install.resume_engine = [&] { steps.push_back("resume"); };
    options.install.start_engine = [&] { steps.push_back("start"); };
    Harness h(options);
    update::Release release;
    release.version = "1.0.128";
    // Gives the download a known release, so the refusal comes from package_managed and not from
    // having nothing to fetch.
    h.update.set_found(release);

    EXPECT_EQ(h.call(download_update), CommandResult(std::unexpected(std::string(kText))));
    EXPECT_FALSE(h.update.downloading());
    // Even a release staged some other way is left where it is, and the engine keeps running.
    h.update.stage({release, {1, 2, 3}});
    EXPECT_EQ(h.call(install_update), CommandResult(std::unexpected(std::string(kText))));
    EXPECT_TRUE(steps.empty());
    // Unlike an install that fails midway, a refused one does not consume the staged release.
    EXPECT_EQ(pending_update(h.update), "1.0.128");
    // One event comes from the download and one from the install, both with the same text.
    EXPECT_EQ(h.events.all(),
              (std::vector<std::pair<std::string, json::value>>{
                  {"update-failed", json::value(kText)}, {"update-failed", json::value(kText)}}));
}
