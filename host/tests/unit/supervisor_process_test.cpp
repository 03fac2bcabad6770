// The supervisor with the host's engine host over real processes: the scripted test engine is
// launched with three pipes in its own process group, read, probed on an ephemeral port, stopped
// and killed. Settings are the product's divided by 20, with a longer grace to stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/json.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "base/runtime.hpp"
#include "engine_link/linked_engine_host.hpp"
#include "log_capture.hpp"
#include "platform/engine_process.hpp"
#include "supervisor/supervisor.hpp"

namespace brevant {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::LogCapture;

// Collects events that the supervisor emits on runtime threads while the test thread waits. Events
// are never removed, so a wait also succeeds for one that arrived before the wait began, and tests
// need not race the engine.
class RecordingEvents final : public EventSink {
  public:
    void emit(std::string_view event, json::value payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), std::move(payload));
        changed_.notify_all();
    }

    // Waits until some event matches; false after the limit.
    bool wait_for(const std::string& name, const json::value& payload,
                  std::chrono::milliseconds limit = 5s) {
        // The condition is tested before the first sleep and again after each notification, always
        // with the mutex held, so an event cannot slip in unnoticed between the test and the
        // sleep.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_locked(name, payload) > 0; });
    }
    bool wait_for_state(const std::string& state, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return index_of_state_locked(state, 0) >= 0; });
    }
    std::size_t count(const std::string& name, const json::value& payload) {
        std::lock_guard lock(mutex_);
        return count_locked(name, payload);
    }
    // Index of the first "process-state-changed" with this state at or after `from`, or -1.
    long index_of_state(const std::string& state, long from = 0) {
        std::lock_guard lock(mutex_);
        return index_of_state_locked(state, from);
    }
    // Searches from the newest event backwards. The result is an empty object when no status has
    // been emitted yet, and reading a field of it with at() then throws, so tests first wait for a
    // state.
    json::object last_status() {
        std::lock_guard lock(mutex_);
        for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
            if (it->first == "process-state-changed") return it->second.as_object();
        }
        return {};
    }

  private:
    // Methods ending in _locked expect the caller to hold mutex_. They must not lock it
    // themselves: the mutex is not recursive, and the waits call them from inside their condition.
    std::size_t count_locked(const std::string& name, const json::value& payload) const {
        std::size_t n = 0;
        // Each match adds 1. The payload is compared as a whole, so a status matches only when
        // every field is equal, though the order of the keys does not matter.
        for (const auto& [event, value] : events_) n += event == name && value == payload;
        return n;
    }
    // The start index must not be negative, since it is cast to an unsigned index. An index past
    // the end simply finds nothing.
    long index_of_state_locked(const std::string& state, long from) const {
        for (long i = from; i < static_cast<long>(events_.size()); ++i) {
            const auto& [event, value] = events_[static_cast<std::size_t>(i)];
            // The name is tested first because other events carry plain values such as true or 11,
            // on which at("state") would throw.
            if (event == "process-state-changed" && value.at("state") == json::value(state))
                return i;
        }
        return -1;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, json::value>> events_;
};

// The real engine host with the test engine as program and the port reclaim left out: these
// tests must never touch engines or lock files of a real installation.
class TestEngineHost final : public LinkedEngineHost {
  public:
    TestEngineHost(EventSink& events, boost::asio::any_io_executor io, EngineHostOptions options,
                   std::string script)
        : LinkedEngineHost(events, std::move(io), std::move(options)), script_(std::move(script)) {}

    // The script travels in the environment, added to whatever the real host prepares. An error
    // from the real host, such as a missing program, passes through unchanged.
    std::expected<EngineCommand, std::string> build_engine_command() override {
        auto command = LinkedEngineHost::build_engine_command();
        if (command) command->env.emplace_back("BREVANT_TEST_ENGINE", script_);
        return command;
    }
    // An empty result means that no foreign program holds the port, so the start goes ahead.
    std::optional<std::string> reclaim_port() override { return std::nullopt; }
    std::optional<std::string> describe_port_holders() override { return std::nullopt; }
    void write_lock(std::uint32_t) override {}
    void clear_lock() override {}

  private:
    std::string script_;
};

// Goes two levels up from the test program: /build/tests/unit leads to /build/tools/test_engine.
// Both programs must keep this layout in the build tree.
fs::path test_engine_path() {
    return platform::current_executable()->parent_path().parent_path() / "tools" / "test_engine";
}

// Binding to port 0 makes the system choose an unused port. The acceptor closes on return, which
// leaves the number for the engine to bind.
std::uint16_t free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
    return a.local_endpoint().port();
}

// Dead processes linger a moment as zombies until their (possibly new) parent reaps them.
template <typename Predicate>
bool eventually(Predicate done) {
    // Checks up to 300 times with 10 ms between, so about 3 s at most, and returns at once when
    // the condition already holds.
    for (int i = 0; i < 300; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool process_gone(pid_t pid) {
    return eventually([pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // No readable line means that the process entry is gone, which counts as success just like
        // the zombie and dead states below.
        if (!std::getline(stat, line)) return true;
        // The state letter follows the program name, which stands in brackets and may itself
        // contain spaces or brackets, hence the search for the last one. In "12 (a b) S 1" it is
        // at index 7, and two further on is the "S".
        const auto state = line.substr(line.rfind(')') + 2, 1);
        return state == "Z" || state == "X";
    });
}

bool process_group_gone(pid_t pgid) {
    // Signal 0 delivers nothing and only asks whether the group has a member; the negative number
    // addresses the whole group. Zombies still count as members, so this holds only once they have
    // been reaped too.
    return eventually([pgid] { return ::kill(-pgid, 0) == -1 && errno == ESRCH; });
}

// Reads the key=value lines that the test engine writes about itself. A key may occur several
// times, such as one "child" line per child, so each key keeps a list in file order.
std::map<std::string, std::vector<std::string>> read_record(const fs::path& path) {
    std::map<std::string, std::vector<std::string>> values;
    for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
    // The file can exist before all of its lines are written, and this pause gives the engine time
    // to finish.
    std::this_thread::sleep_for(20ms);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first "=", so a value may contain more of them.
        const auto eq = line.find('=');
        values[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    return values;
}

// Runs each test with its own directory, port, runtime and event log. A test calls start() with a
// script, waits for events, and reaches the supervisor through handle_ from then on.
class SupervisedTestEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep parallel runs apart. Leftovers of an earlier run
        // with the same name are removed, so that an old record file cannot be mistaken for a new
        // one.
        dir_ = fs::temp_directory_path() /
               ("brevant-supervision-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(fs::exists(test_engine_path())) << test_engine_path();
    }
    void TearDown() override {
        // The order matters: the stop needs a running runtime to be confirmed, and the directory
        // may go only after the engine that works in it. The handle is empty when start() was
        // never reached, for example after a failed SetUp.
        if (handle_) {
            handle_->stop_and_wait();
            handle_->close();
        }
        runtime_.shutdown();
        fs::remove_all(dir_);
    }

    void start(const std::string& script, fs::path program = {}) {
        EngineHostOptions options{
            .program = program.empty() ? test_engine_path() : program,
            .data_dir = dir_ / "data",
            .health = HealthEndpoint{port_, 5s},
        };
        // The same port goes into the script and into the health endpoint, so the probes reach the
        // engine that this test started.
        auto host =
            std::make_shared<TestEngineHost>(events_, runtime_.io().get_executor(), options,
                                             "port=" + std::to_string(port_) + " " + script);
        // The strand keeps the supervisor's own work in sequence although the runtime has several
        // threads, while blocking calls get a separate executor.
        auto supervisor = Supervisor::create(host, std::make_shared<SteadyClock>(), settings_,
                                             boost::asio::make_strand(runtime_.io()),
                                             runtime_.blocking().get_executor());
        handle_ = supervisor->handle();
        supervisor->run();
        handle_->request_start();
    }

    std::uint32_t pid() {
        return static_cast<std::uint32_t>(
            events_.last_status().at("pid").to_number<std::uint32_t>());
    }

    fs::path dir_;
    std::uint16_t port_ = free_port();
    SupervisorSettings settings_ = [] {
        SupervisorSettings s = SupervisorSettings{}.scaled_down(20);
        // A loaded machine (or a sanitizer build) may need more than 250 ms to let an engine go.
        s.stop_grace = s.shutdown_grace = 1s;
        // The stop wait must be longer than the grace. Scaled down, 8 s would become 400 ms, and
        // stop_and_wait would give up before the 1 s of grace had run out.
        s.stop_wait = 3s;
        return s;
    }();
    AsyncRuntime runtime_{2, 2};
    RecordingEvents events_;
    std::shared_ptr<SupervisorHandle> handle_;
};

TEST_F(SupervisedTestEngine, StartsThroughTheProtocolWithItsEnvironmentAndStops) {
    LogCapture log;
    const fs::path record = dir_ / "record.txt";
    start("phase=init listen listening record=" + record.string() + " ready");
    ASSERT_TRUE(events_.wait_for_state("running"));
    EXPECT_TRUE(events_.wait_for("backend-ready", true));
    const long starting = events_.index_of_state("starting");
    ASSERT_GE(starting, 0);
    EXPECT_GT(events_.index_of_state("running"), starting);

    const auto values = read_record(record);
    // The pid is read while the engine runs, because stopping clears it from the status.
    const pid_t engine = static_cast<pid_t>(handle_->status().pid.value());
    EXPECT_EQ(values.at("pid").at(0), std::to_string(engine));
    // Leading its own group is what allows the host to kill the engine together with its children
    // and without hitting the test program.
    EXPECT_EQ(values.at("pgid").at(0), std::to_string(engine))
        << "the engine leads its own process group";
    EXPECT_EQ(values.at("cwd").at(0), (dir_ / "data").string());
    EXPECT_EQ(values.at("ASPNETCORE_ENVIRONMENT").at(0), "Desktop");
    EXPECT_EQ(values.at("BREVANT_DATA_DIR").at(0), (dir_ / "data").string());
    // The resources are looked up beside the host's program, here the test program, and not beside
    // the engine.
    EXPECT_EQ(values.at("BREVANT_RESOURCE_DIR").at(0),
              (platform::current_executable()->parent_path() / "resources").string());
    EXPECT_EQ(values.at("BREVANT_PARENT_PID").at(0), std::to_string(::getpid()));

    // Health checks run against the engine's endpoint and keep it running.
    std::this_thread::sleep_for(settings_.health_period * 2);
    EXPECT_EQ(handle_->status().state, EngineState::Running);

    handle_->stop_and_wait();
    EXPECT_EQ(handle_->status().state, EngineState::Stopped);
    EXPECT_TRUE(process_gone(engine));
    // A stop on request must not be announced as an engine that died of a signal, which is the
    // event with a null payload.
    EXPECT_EQ(events_.count("backend-terminated", nullptr), 0u);
    EXPECT_THAT(log.text(), HasSubstr("[Supervisor] Spawning " + test_engine_path().string() +
                                      " with resource dir: "));
    EXPECT_THAT(log.text(),
                HasSubstr("[Supervisor] Sidecar listening on port " + std::to_string(port_)));
    EXPECT_THAT(log.text(),
                HasSubstr("[Supervisor] Sidecar pid " + std::to_string(engine) + " stopped"));
}

TEST_F(SupervisedTestEngine, AnEngineIgnoringItsStdinIsKilledWithItsChildren) {
    LogCapture log;
    const fs::path record = dir_ / "record.txt";
    // An engine that ignores its closed stdin can only be ended by the kill after the grace, which
    // is the path under test here.
    start("ignore-stdin children=2 record=" + record.string() + " ready");
    ASSERT_TRUE(events_.wait_for_state("running"));
    const auto values = read_record(record);
    ASSERT_EQ(values.at("child").size(), 2u);
    const pid_t engine = static_cast<pid_t>(handle_->status().pid.value());

    handle_->stop_and_wait();
    EXPECT_EQ(handle_->status().state, EngineState::Stopped);
    EXPECT_TRUE(process_gone(engine));
    // The children are not known to the supervisor by pid. They end because the kill goes to the
    // whole group, and the group check below also covers members missing from the record.
    for (const auto& child : values.at("child"))
        EXPECT_TRUE(process_gone(std::stoi(child))) << child;
    EXPECT_TRUE(process_group_gone(engine));
    EXPECT_THAT(log.text(), HasSubstr("still running 1s after stdin closed; killing"));
}

TEST_F(SupervisedTestEngine, ChildrenLeftBehindDieWithTheEngine) {
    const fs::path record = dir_ / "record.txt";
    // Here the engine exits on its own while its child is still alive, so nobody asks for a stop
    // and the cleanup has to follow from the exit itself.
    start("children=1 record=" + record.string() + " sleep=100 exit=11");
    ASSERT_TRUE(events_.wait_for("backend-terminated", 11));
    const auto values = read_record(record);
    EXPECT_TRUE(process_gone(std::stoi(values.at("child").at(0))));
    ASSERT_TRUE(events_.wait_for_state("crashed"));
    // Code 11 is not restarted, so the crash is the final state and reading the last status cannot
    // race with a newer one.
    EXPECT_EQ(events_.last_status().at("message"),
              json::value("Vault migration failed — see logs"));
    EXPECT_TRUE(events_.wait_for("backend-ready", false));
}

TEST_F(SupervisedTestEngine, ASignalDeathIsReportedWithoutCodeAndRestarted) {
    start("ready signal=9");
    ASSERT_TRUE(events_.wait_for("backend-terminated", nullptr));
    ASSERT_TRUE(events_.wait_for_state("crashed"));
    // Each restarted engine runs the same script and dies again, so the count keeps rising. The
    // test therefore looks in the history for the exact notice of the first restart, not at the
    // latest status.
    EXPECT_TRUE(events_.wait_for("process-state-changed",
                                 json::object{{"state", "starting"},
                                              {"pid", nullptr},
                                              {"uptime_secs", nullptr},
                                              {"restart_count", 1},
                                              {"message", "Backend was terminated by a signal"},
                                              {"phase", "restarting"}}));
}

TEST_F(SupervisedTestEngine, OutputIsLoggedLineByLine) {
    LogCapture log;
    // The doubled backslashes hand the escapes as text to the test engine, which turns them into
    // bytes. A lone E9 byte is not valid UTF-8 and must be logged as the replacement character.
    start("line=caf\\xe9\\r stderr=boom\\r listen ready");
    ASSERT_TRUE(events_.wait_for_state("running"));
    handle_->stop_and_wait();
    // The line feed right after the text shows that the carriage return was removed from the end
    // of the line.
    EXPECT_THAT(log.text(),
                HasSubstr("[INFO][brevant_desktop_lib::supervisor] [Brevant.NET] caf\uFFFD\n"));
    EXPECT_THAT(log.text(),
                HasSubstr("[ERROR][brevant_desktop_lib::supervisor] [Brevant.NET ERR] boom\n"));
    // Protocol lines are logged like other output in addition to being acted on.
    EXPECT_THAT(log.text(), HasSubstr("[Brevant.NET] BREVANT_READY\n"));
}

TEST_F(SupervisedTestEngine, ASilentEngineIsAcceptedByItsHealthEndpoint) {
    LogCapture log;
    start("listen");
    // With the settings divided by 20, the fallback probe is due after about 1 s and the stall
    // limit after 3 s. The limit of 10 s leaves room for a slow machine.
    ASSERT_TRUE(events_.wait_for_state("running", 10s));
    EXPECT_THAT(log.text(),
                HasSubstr("[Supervisor] No startup protocol seen; /api/health says ready"));
}

TEST_F(SupervisedTestEngine, AMissingProgramCrashesOnceWithItsPath) {
    const fs::path missing = dir_ / "bin" / "Brevant";
    start("ready", missing);
    ASSERT_TRUE(events_.wait_for_state("crashed"));
    EXPECT_EQ(events_.last_status().at("message"),
              json::value("Sidecar binary not found at " + missing.string()));
    // The base delay is 2 s divided by 20, so 100 ms, and waiting three times as long would reveal
    // a first restart.
    std::this_thread::sleep_for(settings_.backoff_base * 3);
    EXPECT_EQ(events_.count("backend-ready", false), 1u);
    // Searches only from the crash onwards, since the start that failed has put a "starting" of
    // its own before it.
    EXPECT_EQ(events_.index_of_state("starting", events_.index_of_state("crashed")), -1)
        << "no restart";
}

}  // namespace
}  // namespace brevant
