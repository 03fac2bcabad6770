// The supervisor's state machine on virtual time with the product's own settings: start-up,
// watchdog, health policy, exits, restarts and stopping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <ostream>

#include "log_capture.hpp"
#include "supervisor/state.hpp"
#include "supervisor_fakes.hpp"

namespace brevant {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::LogCapture;
using ::testing::Not;
using testing::SupervisorHarness;

// Searches the whole published history instead of the current status, because one drain can pass
// through several states: a crash that is restarted already shows "starting" again when the test
// looks. The message must match exactly, so passing nullopt finds only a status that carries no
// message.
bool published_state(const SupervisorHarness& h, EngineState state,
                     const std::optional<std::string>& message) {
    for (const auto& s : h.host->published) {
        if (s.state == state && s.message == message) return true;
    }
    return false;
}

TEST(SupervisorStatus, IsStoppedBeforeAnythingHappens) {
    SupervisorState empty;
    // Comparing the serialized text pins the order of the keys and the explicit nulls as well as
    // the values, so dropping an empty field or moving one fails here.
    EXPECT_EQ(
        boost::json::serialize(process_status(empty)),
        R"({"state":"stopped","pid":null,"uptime_secs":null,"restart_count":0,"message":null,"phase":null})");
    SupervisorHarness h;
    EXPECT_EQ(h.status(), EngineStatus{});
    // Building the harness must publish nothing; several tests below compare exact histories and
    // would be thrown off by an initial notice.
    EXPECT_TRUE(h.host->published.empty());
}

TEST(SupervisorStart, FollowsPhasesToRunning) {
    LogCapture log;
    SupervisorHarness h;
    // The request is only queued. The supervisor acts on it when the test calls drain or run_for,
    // so nothing may be checked before that.
    h.handle->request_start();
    h.drain();
    ASSERT_EQ(h.host->engines.size(), 1u);
    EXPECT_EQ(h.status().state, EngineState::Starting);
    EXPECT_EQ(h.status().pid, 1001u);
    // The lock holds the engine's pid and so can be written only after the spawn. Comparing the
    // whole vector also proves that nothing was cleared or written before it.
    EXPECT_EQ(h.host->lock_calls, std::vector<std::string>{"write 1001"});

    h.host->last().line("BREVANT_PHASE migrating-vault");
    h.drain();
    EXPECT_EQ(h.status().phase, "migrating-vault");
    h.host->last().line("BREVANT_LISTENING port=2020");
    h.host->last().line("BREVANT_READY");
    h.drain();

    const EngineStatus running = h.status();
    EXPECT_EQ(running.state, EngineState::Running);
    EXPECT_EQ(running.phase, std::nullopt);
    EXPECT_EQ(running.message, std::nullopt);
    EXPECT_EQ(h.host->readiness, std::vector<bool>{true});
    // At least four notices are due: starting without a pid, starting with pid 1001, the new
    // phase, and running. The first goes out before the spawn has delivered a pid, which is why
    // its pid is empty.
    ASSERT_GE(h.host->published.size(), 4u);
    EXPECT_EQ(h.host->published[0].state, EngineState::Starting);
    EXPECT_EQ(h.host->published[0].pid, std::nullopt);
    EXPECT_EQ(h.host->published[1].pid, 1001u);
    // The last notice must equal the status that the handle returns, so listeners and callers that
    // poll see the same thing.
    EXPECT_EQ(h.host->published.back(), running);
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Sidecar started (pid 1001, generation 1)"));
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Sidecar listening on port 2020"));
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Backend is ready"));
}

TEST(SupervisorStart, UptimeCountsFromSpawnAndRestartsWithEachEngine) {
    SupervisorHarness h;
    h.start_running();
    // 3.7 s is chosen to show that uptime is cut down to whole seconds: rounding would give 4,
    // while the test expects 3.
    h.run_for(3700ms);
    EXPECT_EQ(h.status().uptime_secs, 3u);
    h.handle->request_manual_restart();
    h.drain();
    EXPECT_EQ(h.status().pid, 1002u);
    EXPECT_EQ(h.status().uptime_secs, 0u);
}

TEST(SupervisorStart, ProtocolLinesOutsideStartingOnlyCountAsProgress) {
    SupervisorHarness h;
    h.start_running();
    // Start-up has published its own notices by now, so the test compares against this count
    // instead of against zero.
    const auto published = h.host->published.size();
    h.host->last().line("BREVANT_READY");
    h.host->last().line("BREVANT_PHASE init");
    h.drain();
    EXPECT_EQ(h.host->published.size(), published);
    // Still a single true: a second ready line in the running state must not announce readiness
    // again.
    EXPECT_EQ(h.host->readiness, std::vector<bool>{true});
    EXPECT_EQ(h.status().phase, std::nullopt);
}

TEST(SupervisorStart, StartWhileRunningStopsTheOldEngineFirst) {
    SupervisorHarness h;
    // The reference to the first engine is kept because last() refers to the new one once the
    // replacement has been spawned.
    auto& first = h.start_running();
    h.handle->request_start();
    h.drain();
    EXPECT_TRUE(first.stdin_closed);
    ASSERT_EQ(h.host->engines.size(), 2u);
    // An engine that the supervisor stops itself is not reported as a termination; that report is
    // for engines that exit on their own.
    EXPECT_TRUE(h.host->terminations.empty());
    // Between the stop and the new spawn the status shows "starting" without the old pid.
    bool saw_gap = false;
    for (const auto& s : h.host->published) saw_gap |= s.state == EngineState::Starting && !s.pid;
    EXPECT_TRUE(saw_gap);
    EXPECT_EQ(h.status().pid, 1002u);
}

// One way for a start to fail before any engine exists. Each row sets either port_holder or
// command_error, and message is the exact status text while log_line needs only to occur somewhere
// in the log.
struct FailedStartCase {
    const char* name;
    std::optional<std::string> port_holder;
    std::optional<std::string> command_error;
    std::string message;
    std::string log_line;
    // Test names show the case's name rather than its bytes.
    friend void PrintTo(const FailedStartCase& c, std::ostream* os) { *os << c.name; }
};

class SupervisorFailedStart : public ::testing::TestWithParam<FailedStartCase> {};

TEST_P(SupervisorFailedStart, CrashesOnceWithoutRestart) {
    const auto& c = GetParam();
    LogCapture log;
    SupervisorHarness h;
    h.host->port_holder = c.port_holder;
    // The command result holds either a command or an error text, and the error is what the
    // supervisor must show unchanged as its message.
    if (c.command_error) h.host->command = std::unexpected(*c.command_error);
    h.handle->request_start();
    // Two minutes is far beyond the restart delays of 2, 4 and 8 s, so a restart scheduled by
    // mistake would have happened by the time of the checks.
    h.run_for(120s);
    EXPECT_TRUE(h.host->engines.empty());
    EXPECT_EQ(h.status().state, EngineState::Crashed);
    EXPECT_EQ(h.status().message, c.message);
    EXPECT_EQ(h.status().restart_count, 0u);
    // Exactly one false: whoever waits for readiness is told once that it will not come, and is
    // not told again later.
    EXPECT_EQ(h.host->readiness, std::vector<bool>{false});
    EXPECT_THAT(log.text(), HasSubstr(c.log_line));
}

// The last argument turns each row's name into the test's name. GoogleTest needs these names to be
// unique and made of letters, digits and underscores, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Table, SupervisorFailedStart,
    ::testing::Values(
        FailedStartCase{"MissingProgram", std::nullopt,
                        "Sidecar binary not found at /opt/brevant/Brevant",
                        "Sidecar binary not found at /opt/brevant/Brevant",
                        "[ERROR][brevant_desktop_lib::supervisor] [Supervisor] Sidecar spawn "
                        "failed: Sidecar binary "
                        "not found at /opt/brevant/Brevant"},
        FailedStartCase{
            "SpawnRefused", std::nullopt, "Failed to spawn sidecar: Permission denied",
            "Failed to spawn sidecar: Permission denied",
            "[Supervisor] Sidecar spawn failed: Failed to spawn sidecar: Permission denied"},
        FailedStartCase{"PortHeldByForeignProgram", "pid 4242 (python3)", std::nullopt,
                        "Port 2020 is used by pid 4242 (python3)",
                        "[Supervisor] Port 2020 is held by pid 4242 (python3); not starting"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Exits and the restart budget ----

TEST(SupervisorRestart, BacksOffThenGivesUpAfterTheBudget) {
    LogCapture log;
    SupervisorHarness h;
    h.handle->request_start();
    h.drain();
    struct Attempt {
        Clock::Duration delay;
        std::uint32_t restart_count;
    };
    // The delay doubles with each attempt while the count rises by one. The count is visible as
    // soon as the restart is scheduled, before the new engine exists.
    const Attempt attempts[] = {{2s, 1}, {4s, 2}, {8s, 3}};
    for (std::size_t i = 0; i < std::size(attempts); ++i) {
        h.host->last().exit(1);
        h.drain();
        EXPECT_EQ(h.status().state, EngineState::Starting) << i;
        EXPECT_EQ(h.status().phase, "restarting") << i;
        EXPECT_EQ(h.status().message, "Backend exited unexpectedly (code 1)") << i;
        EXPECT_EQ(h.status().restart_count, attempts[i].restart_count) << i;
        // Virtual time makes the edge exact. For the second attempt, two engines exist at 3.999 s,
        // and the last millisecond brings the third.
        h.run_for(attempts[i].delay - 1ms);
        EXPECT_EQ(h.host->engines.size(), i + 1) << "restarted before its delay, attempt " << i;
        h.run_for(1ms);
        ASSERT_EQ(h.host->engines.size(), i + 2) << "not restarted after its delay, attempt " << i;
        // Spawning the replacement must drop the "restarting" phase, or the status would go on
        // showing a wait that is over.
        EXPECT_EQ(h.status().phase, std::nullopt);
    }
    // The fourth engine exits with all three restarts spent. The following 120 s show that no
    // fifth engine is spawned, neither at once nor after a longer delay.
    h.host->last().exit(1);
    h.run_for(120s);
    EXPECT_EQ(h.host->engines.size(), 4u);
    EXPECT_EQ(h.status().state, EngineState::Crashed);
    EXPECT_EQ(h.status().message, "Backend failed 3 automatic restarts. Use Restart to try again.");
    EXPECT_EQ(h.status().restart_count, 3u);
    // One entry for each of the four engines: none of them got as far as ready, so each exit
    // reports false. Each exit also reports its own code, including the last one, which leads to
    // no restart.
    EXPECT_EQ(h.host->readiness, std::vector<bool>(4, false));
    EXPECT_EQ(h.host->terminations, std::vector<std::optional<int>>(4, 1));
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Restarting backend (attempt 1/3) in 2s"));
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Restarting backend (attempt 3/3) in 8s"));
    EXPECT_THAT(log.text(), HasSubstr("[WARN][brevant_desktop_lib::supervisor] [Supervisor] "
                                      "Sidecar exited with code Some(1)"));
    EXPECT_THAT(log.text(), HasSubstr("[ERROR][brevant_desktop_lib::supervisor] [Supervisor] 3 "
                                      "automatic restarts failed; giving up"));
}

TEST(SupervisorRestart, ManualRestartResetsTheBudget) {
    LogCapture log;
    SupervisorHarness h;
    h.handle->request_start();
    h.drain();
    h.host->last().exit(1);
    h.run_for(2s);
    h.host->last().exit(1);
    h.run_for(4s);
    // The third engine is alive at this point and the count is still 2: a successful respawn alone
    // does not give the budget back.
    EXPECT_EQ(h.status().restart_count, 2u);
    h.handle->request_manual_restart();
    h.drain();
    EXPECT_EQ(h.status().restart_count, 0u);
    // The engines so far are the first one, two automatic restarts and the manual one, which
    // replaces a live engine without any delay.
    EXPECT_EQ(h.host->engines.size(), 4u);
    h.host->last().exit(1);
    h.drain();
    EXPECT_EQ(h.status().restart_count, 1u);
    // After the reset the delay is back at 2 s as well. Had only the displayed count been cleared,
    // the fifth engine would be due after 8 s and be missing here.
    h.run_for(2s);
    EXPECT_EQ(h.host->engines.size(), 5u);
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Manual restart requested"));
}

TEST(SupervisorRestart, BudgetRefillsAfterContinuousHealth) {
    LogCapture log;
    SupervisorHarness h;
    h.handle->request_start();
    h.drain();
    h.host->last().exit(1);
    h.run_for(2s);
    // Health is counted from this ready line, which comes 2 s after the first start because of the
    // restart delay.
    h.host->last().line("BREVANT_READY");
    h.drain();
    EXPECT_EQ(h.status().restart_count, 1u);
    h.run_for(55s);  // checks at 43 s of health and before
    EXPECT_EQ(h.status().restart_count, 1u);
    // Checks are 15 s apart, so after 43 s of health the next ones see 58 s and 73 s. The one at
    // 58 s still falls short, and the one at 73 s refills the budget, inside the 75 s run in
    // total.
    h.run_for(20s);  // the first check at or after 60 s of health
    EXPECT_EQ(h.status().restart_count, 0u);
    EXPECT_EQ(h.status().state, EngineState::Running);
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Healthy for 60s; restart budget replenished"));
}

// One way for an engine to end. An empty code stands for death by a signal, ready_first chooses
// between an exit while running and one while starting, and holders is what the host answers when
// asked who has the port.
struct ExitCase {
    const char* name;
    std::optional<int> code;
    bool ready_first;
    std::optional<std::string> holders;
    std::string message;
    bool restarts;
    std::string log_line;
    // Test names show the case's name rather than its bytes.
    friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class SupervisorExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(SupervisorExit, RecordsTheCauseAndRestartsOnlyWhenItMayHelp) {
    const auto& c = GetParam();
    LogCapture log;
    SupervisorHarness h;
    h.host->listed_holders = c.holders;
    h.handle->request_start();
    h.drain();
    // The ready line and the exit are queued together and handled in that order by the next drain,
    // so the engine counts as running when its exit arrives.
    if (c.ready_first) h.host->last().line("BREVANT_READY");
    h.host->last().exit(c.code);
    h.drain();

    EXPECT_EQ(h.host->terminations, std::vector<std::optional<int>>{c.code});
    // The crash is looked up in the history because the rows that restart have already moved on to
    // "starting". The message survives that move, so the next check can read it from the current
    // status.
    EXPECT_TRUE(published_state(h, EngineState::Crashed, c.message));
    EXPECT_EQ(h.status().message, c.message);
    EXPECT_EQ(h.status().pid, std::nullopt);
    // The lock must be cleared once its engine is gone, or it would go on naming a dead pid.
    EXPECT_EQ(h.host->lock_calls.back(), "clear");
    // Readiness is announced once per engine: an exit after ready adds no false, while an exit
    // before ready must report false.
    std::vector<bool> readiness;
    if (c.ready_first)
        readiness.push_back(true);
    else
        readiness.push_back(false);
    EXPECT_EQ(h.host->readiness, readiness);
    // Ten seconds cover the first restart delay of 2 s. The replacement stays alive, so a
    // restarting row ends with exactly two engines.
    h.run_for(10s);
    EXPECT_EQ(h.host->engines.size(), c.restarts ? 2u : 1u);
    if (!c.restarts) {
        EXPECT_EQ(h.status().state, EngineState::Crashed);
    }
    EXPECT_THAT(log.text(), HasSubstr(c.log_line));
}

// Codes 10 and 11 have messages of their own and end in a lasting crash, while code 3 and a signal
// are restarted. With code 10 the message names the holders when the host knows them and falls
// back to "another process" when it does not.
INSTANTIATE_TEST_SUITE_P(
    Table, SupervisorExit,
    ::testing::Values(
        ExitCase{"PortTakenWithHolders", 10, false, "pid 77 (nginx)",
                 "Port 2020 is used by pid 77 (nginx)", false, "Sidecar exited with code Some(10)"},
        ExitCase{"PortTakenUnknownHolder", 10, false, std::nullopt,
                 "Port 2020 is used by another process", false,
                 "Sidecar exited with code Some(10)"},
        ExitCase{"VaultMigrationWhileStarting", 11, false, std::nullopt,
                 "Vault migration failed — see logs", false, "Sidecar exited with code Some(11)"},
        ExitCase{"UnexpectedWhileRunning", 3, true, std::nullopt,
                 "Backend exited unexpectedly (code 3)", true, "Sidecar exited with code Some(3)"},
        ExitCase{"SignalWhileRunning", std::nullopt, true, std::nullopt,
                 "Backend was terminated by a signal", true, "Sidecar exited with code None"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Start-up watchdog ----

TEST(SupervisorWatchdog, StopsASilentEngineAfterTheStallLimit) {
    LogCapture log;
    SupervisorHarness h;
    // Without this the fallback probe would accept the silent engine at 20 s and the stall limit
    // would never be reached.
    h.host->healthy = false;
    h.handle->request_start();
    // Half a second short of the 60 s limit the engine must be untouched; the next 500 ms land
    // exactly on the limit.
    h.run_for(59500ms);
    EXPECT_EQ(h.status().state, EngineState::Starting);
    EXPECT_FALSE(h.host->last().stdin_closed);
    EXPECT_GT(h.host->probes, 0);  // fallback probes ran and were not counted
    EXPECT_EQ(h.status().message, std::nullopt);
    h.run_for(500ms);
    EXPECT_TRUE(h.host->engines[0]->stdin_closed);
    EXPECT_TRUE(
        published_state(h, EngineState::Crashed, "Backend startup stalled (no progress for 60s)"));
    EXPECT_EQ(h.status().phase, "restarting");
    EXPECT_EQ(h.status().restart_count, 1u);
    // The engine never became ready, so its crash must report false, even though it was the
    // supervisor that ended it.
    EXPECT_EQ(h.host->readiness, std::vector<bool>{false});
    EXPECT_TRUE(h.host->terminations.empty());
    EXPECT_THAT(log.text(), HasSubstr("[WARN][brevant_desktop_lib::supervisor] [Supervisor] "
                                      "Backend startup stalled (no progress for 60s)"));
}

TEST(SupervisorWatchdog, ProgressKeepsAStartAliveUpToTheStartupLimit) {
    SupervisorHarness h;
    h.host->healthy = false;
    h.handle->request_start();
    h.drain();
    // Each step comes 50 s after the one before, inside the 60 s stall limit. Seventeen steps make
    // 850 s, and 49.5 s more make 899.5 s. At 900 s the engine has been silent for only 50 s, so
    // the limit on the whole start must be what ends it.
    for (int i = 1; i <= 17; ++i) {
        h.run_for(50s);
        h.host->last().line("BREVANT_PHASE step-" + std::to_string(i));
        h.drain();
    }
    h.run_for(49500ms);  // 899.5 s after spawn
    EXPECT_EQ(h.status().state, EngineState::Starting);
    EXPECT_EQ(h.status().phase, "step-17");
    h.run_for(500ms);
    EXPECT_TRUE(
        published_state(h, EngineState::Crashed, "Backend did not finish starting within 15 min"));
    EXPECT_EQ(h.status().phase, "restarting");
}

TEST(SupervisorWatchdog, LinesThatBreakTheProtocolAreNoProgress) {
    SupervisorHarness h;
    h.host->healthy = false;
    h.handle->request_start();
    h.run_for(50s);
    // In turn: a port above 65535, a negative port, a missing "port=", extra text after the ready
    // word, and a phase without a name. They arrive at 50 s, so accepting even one would move the
    // stall deadline to 110 s and the check after 10 more seconds would fail.
    for (const char* line : {"BREVANT_LISTENING port=70000", "BREVANT_LISTENING port=-1",
                             "BREVANT_LISTENING 2020", "BREVANT_READY now", "BREVANT_PHASE   "}) {
        h.host->last().line(line);
    }
    h.run_for(10s);
    EXPECT_TRUE(
        published_state(h, EngineState::Crashed, "Backend startup stalled (no progress for 60s)"));
}

TEST(SupervisorWatchdog, FallbackProbeAcceptsAnEngineWithoutProtocol) {
    LogCapture log;
    SupervisorHarness h;
    h.handle->request_start();
    // The first fallback probe is due at 20 s. Half a second earlier none may have run, which
    // gives an engine that does speak the protocol time for its first line.
    h.run_for(19500ms);
    EXPECT_EQ(h.status().state, EngineState::Starting);
    EXPECT_EQ(h.host->probes, 0);
    h.run_for(500ms);
    EXPECT_EQ(h.status().state, EngineState::Running);
    EXPECT_EQ(h.host->readiness, std::vector<bool>{true});
    EXPECT_THAT(log.text(),
                HasSubstr("[Supervisor] No startup protocol seen; /api/health says ready"));
}

TEST(SupervisorWatchdog, NoFallbackProbeOnceTheEngineSpeaksTheProtocol) {
    SupervisorHarness h;
    h.handle->request_start();
    h.drain();
    h.host->last().line("BREVANT_PHASE init");
    // This is twice the time at which the fallback would have probed, yet within the 60 s stall
    // limit. The fake engine would have passed the probe, so staying in "starting" shows that one
    // protocol line switches the fallback off.
    h.run_for(40s);
    EXPECT_EQ(h.host->probes, 0);
    EXPECT_EQ(h.status().state, EngineState::Starting);
}

// ---- Health policy ----

TEST(SupervisorHealth, TwoFailuresThenAPassStayRunning) {
    LogCapture log;
    SupervisorHarness h;
    h.start_running();
    h.host->healthy = false;
    h.run_for(30s);  // checks at 15 s and 30 s fail
    EXPECT_EQ(h.status().state, EngineState::Running);
    h.host->healthy = true;
    // The passing check at 45 s separates two pairs of failures, at 15 and 30 s and at 60 and 75
    // s. Four failures in total keep the engine because no three of them follow each other.
    h.run_for(15s);
    h.host->healthy = false;
    h.run_for(30s);  // two more failures: the count started again from 0
    EXPECT_EQ(h.status().state, EngineState::Running);
    EXPECT_EQ(h.host->engines.size(), 1u);
    EXPECT_THAT(
        log.text(),
        HasSubstr(
            "[WARN][brevant_desktop_lib::supervisor] [Supervisor] Health check failed (2/3)"));
    EXPECT_THAT(log.text(), Not(HasSubstr("Health check failed (3/3)")));
}

TEST(SupervisorHealth, ThresholdStopsTheEngineWithoutTermination) {
    LogCapture log;
    SupervisorHarness h;
    auto& engine = h.start_running();
    h.host->healthy = false;
    // The checks at 15, 30 and 45 s all fail, and the third one reaches the threshold.
    h.run_for(45s);
    EXPECT_TRUE(engine.stdin_closed);
    // Unhealthy lasts only while the engine is being stopped and carries no message. By the end of
    // the run the status has passed through crashed to "restarting", so both earlier states are
    // taken from the history.
    EXPECT_TRUE(published_state(h, EngineState::Unhealthy, std::nullopt));
    EXPECT_TRUE(published_state(h, EngineState::Crashed, "Backend stopped responding"));
    EXPECT_TRUE(h.host->terminations.empty());
    EXPECT_EQ(h.status().phase, "restarting");
    EXPECT_EQ(h.status().restart_count, 1u);
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Health check failed (3/3)"));
}

// ---- Stopping ----

TEST(SupervisorStop, KillsAnEngineThatIgnoresItsClosedStdin) {
    LogCapture log;
    SupervisorHarness h;
    // These switches shape the next engine to be spawned, so they must be set before
    // start_running.
    h.host->next_exits_when_stdin_closes = false;
    auto& engine = h.start_running();
    auto confirmed = h.handle->request_stop();
    // This drain closes stdin at the current virtual time, and the 5 s of grace count from here.
    h.drain();
    EXPECT_TRUE(engine.stdin_closed);
    h.run_for(5s - 1ms);
    EXPECT_FALSE(engine.killed);
    // A wait of zero only polls. A real wait would block for good, because this same thread is the
    // one that moves virtual time forward.
    EXPECT_NE(confirmed.wait_for(0s), std::future_status::ready);
    h.run_for(1ms);
    EXPECT_TRUE(engine.killed);
    EXPECT_EQ(confirmed.wait_for(0s), std::future_status::ready);
    // A confirmed stop resets the whole status, not just the state: pid, message, phase and
    // restart count are all back at their defaults.
    EXPECT_EQ(h.status(), EngineStatus{});
    EXPECT_TRUE(h.host->terminations.empty());
    EXPECT_THAT(
        log.text(),
        HasSubstr("[WARN][brevant_desktop_lib::supervisor] [Supervisor] Sidecar pid 1001 still "
                  "running 5s after stdin closed; killing"));
}

TEST(SupervisorStop, WaitsAtMostTheKillWaitForAnUnkillableEngine) {
    SupervisorHarness h;
    h.host->next_exits_when_stdin_closes = false;
    h.host->next_dies_when_killed = false;
    h.start_running();
    auto confirmed = h.handle->request_stop();
    // The 8 s are 5 s of grace after closing stdin plus 3 s of waiting after the kill. The stop is
    // then confirmed although the process never reported its end, so that shutting down cannot
    // hang on it.
    h.run_for(8s - 1ms);
    EXPECT_NE(confirmed.wait_for(0s), std::future_status::ready);
    h.run_for(1ms);
    EXPECT_EQ(confirmed.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(h.status().state, EngineState::Stopped);
}

TEST(SupervisorStop, RepeatedStopIsConfirmedAtOnceAndStartsWaitForResume) {
    LogCapture log;
    SupervisorHarness h;
    auto& engine = h.start_running();
    auto first = h.handle->request_stop();
    h.drain();
    EXPECT_TRUE(engine.stdin_closed);
    // This engine exits as soon as its stdin closes, so the stop is confirmed within the same
    // drain and no virtual time has to pass.
    EXPECT_EQ(first.wait_for(0s), std::future_status::ready);
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Sidecar pid 1001 stopped"));

    const auto published = h.host->published.size();
    auto second = h.handle->request_stop();
    h.drain();
    EXPECT_EQ(second.wait_for(0s), std::future_status::ready);
    // The repeated stop finds no engine but still publishes one stopped status, clears the lock
    // and confirms, so a second caller never waits.
    EXPECT_EQ(h.host->published.size(), published + 1);
    EXPECT_EQ(h.host->published.back().state, EngineState::Stopped);
    EXPECT_EQ(h.host->lock_calls.back(), "clear");

    h.handle->request_start();
    h.handle->request_manual_restart();
    // The long run shows that both requests were dropped and not merely delayed.
    h.run_for(30s);
    EXPECT_EQ(h.host->engines.size(), 1u);
    EXPECT_EQ(h.status().state, EngineState::Stopped);

    h.handle->request_resume();
    // Resuming only lifts the block; an engine needs a fresh request. Exactly one is added, so the
    // two requests ignored earlier are not replayed.
    h.handle->request_start();
    h.drain();
    EXPECT_EQ(h.host->engines.size(), 2u);
    EXPECT_EQ(h.status().state, EngineState::Starting);
}

TEST(SupervisorStop, LogsIgnoredStartsWhileShuttingDown) {
    SupervisorHarness h;
    h.handle->request_stop();
    h.drain();
    // The capture begins after the stop, so it covers only the ignored request.
    LogCapture log;
    h.handle->request_start();
    h.drain();
    EXPECT_THAT(log.text(), HasSubstr("[INFO][brevant_desktop_lib::supervisor] [Supervisor] "
                                      "Ignoring start — app is shutting down"));
}

TEST(SupervisorStop, StopAfterTheTaskEndedReturnsAtOnceWithAWarning) {
    SupervisorHarness h;
    h.handle->close();
    h.drain();
    // The future is ready although nobody carried out the stop. Ready alone therefore does not
    // mean confirmed, and stop_and_wait below tells the two apart and logs a warning that quotes
    // the configured limit of 8 s.
    EXPECT_EQ(h.handle->request_stop().wait_for(0s), std::future_status::ready);
    LogCapture log;
    h.handle->stop_and_wait();
    EXPECT_THAT(log.text(), HasSubstr("[WARN][brevant_desktop_lib::supervisor] [Supervisor] "
                                      "Sidecar stop not confirmed within 8s"));
}

TEST(SupervisorStop, AnUnconfirmedStopReturnsAfterTheStopWait) {
    SupervisorSettings settings;
    // stop_and_wait blocks on real time, which virtual time cannot shorten, so the limit is cut to
    // keep the test quick.
    settings.stop_wait = 50ms;
    SupervisorHarness h(settings);
    LogCapture log;
    h.handle->stop_and_wait();  // nobody runs the supervisor meanwhile: no confirmation comes
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Sidecar stop not confirmed within 50ms"));
}

// ---- Late notices ----

TEST(SupervisorLateNotices, ItemsOfAReplacedEngineChangeNothing) {
    SupervisorHarness h;
    // A probe that takes a second leaves a window in which the engine can be replaced while its
    // check is still under way.
    h.host->probe_time = 1s;
    auto& old_engine = h.start_running();
    h.host->healthy = false;
    // The check starts at 15 s and answers at 16 s. The restart comes between, at 15.5 s, and the
    // later 600 ms carry time to 16.1 s, just past the answer.
    h.run_for(15500ms);  // the check of 15 s is still running
    h.handle->request_manual_restart();
    h.drain();
    const auto published = h.host->published.size();
    old_engine.line("BREVANT_READY");
    // Calls the exit handler directly, as a late notice from an engine that has already been
    // replaced. Taken for the new engine, it would report a termination and schedule a restart.
    old_engine.output.on_exit(3);
    h.run_for(600ms);  // the old engine's failed probe answers now
    EXPECT_EQ(h.host->published.size(), published);
    EXPECT_TRUE(h.host->terminations.empty());
    EXPECT_EQ(h.status().state, EngineState::Starting);
    EXPECT_EQ(h.status().pid, 1002u);
}

TEST(SupervisorLateNotices, ARestartTimerOvertakenByAManualRestartDoesNothing) {
    SupervisorHarness h;
    h.handle->request_start();
    h.drain();
    h.host->last().exit(1);
    h.run_for(1s);
    // The automatic restart is due at 2 s, and at 1 s the manual one takes its place. When the old
    // timer runs out it must notice this, or a third engine would replace the healthy second one.
    h.handle->request_manual_restart();
    h.run_for(30s);
    EXPECT_EQ(h.host->engines.size(), 2u);
}

TEST(SupervisorLateNotices, ARestartTimerOvertakenByAStopDoesNothingAfterResume) {
    SupervisorHarness h;
    h.handle->request_start();
    h.drain();
    h.host->last().exit(1);
    h.run_for(1s);
    h.handle->request_stop();
    // Resuming before the timer runs out makes starts allowed again, so the block set by the stop
    // cannot hide a stale timer: the stop itself must have made it void.
    h.handle->request_resume();
    h.run_for(30s);
    EXPECT_EQ(h.host->engines.size(), 1u);
    EXPECT_EQ(h.status().state, EngineState::Stopped);
}

}  // namespace
}  // namespace brevant
