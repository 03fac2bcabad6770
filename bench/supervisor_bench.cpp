// Engine supervision costs:
//   BM_ReadyLineToRunningStatus  the engine's ready line, from the output reader's hand-over to the
//                                "process-state-changed" publish with "running" (the page is one
//                                main-loop hop further; bench/supervisor_page_latency.py measures
//                                that whole road with the real host)
//   BM_IdleSupervisorCpu         CPU time of this process per minute of supervision of a healthy
//                                engine (watchdog ticks, health ticks, probes over loopback), run
//                                with timings 30 times shorter and reported per product minute
// Run: build/bench/supervisor_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <ctime>
#include <filesystem>
#include <thread>

#include "base/runtime.hpp"
#include "engine_link/linked_engine_host.hpp"
#include "platform/engine_process.hpp"
#include "supervisor/supervisor.hpp"

namespace brevant {
namespace {

using namespace std::chrono_literals;

// Drops what the host emits, so no page or queue adds to the measured CPU time.
class NullEvents final : public EventSink {
  public:
    void emit(std::string_view, boost::json::value) override {}
};

// Ends as soon as it is asked to, like a well-behaved engine.
class ObedientProcess final : public EngineProcess {
  public:
    explicit ObedientProcess(std::function<void(std::optional<int>)> on_exit)
        : on_exit_(std::move(on_exit)) {}
    std::uint32_t pid() const override { return 4242; }
    // Reports exit code 0 before returning, on the calling thread. A stop therefore ends without a
    // wait, and kill() has nothing left to do.
    void close_stdin() override { on_exit_(0); }
    void kill() override {}

  private:
    std::function<void(std::optional<int>)> on_exit_;
};

// Spawns nothing: hands the output callbacks to the benchmark and reports each published state.
class BenchEngineHost final : public EngineHost {
  public:
    // -1 until the first status is published.
    std::atomic<int> last_state{-1};
    std::atomic<int> spawned{0};
    // Written by spawn() and used by the benchmark thread, without a lock; the spawned counter
    // orders the two.
    EngineOutput output;

    std::expected<EngineCommand, std::string> build_engine_command() override {
        return EngineCommand{};
    }
    std::optional<std::string> reclaim_port() override { return std::nullopt; }
    std::optional<std::string> describe_port_holders() override { return std::nullopt; }
    boost::asio::awaitable<bool> probe_health() override { co_return true; }
    void publish_status(const EngineStatus& status) override {
        // State and presence of a pid travel in one number, so a waiting thread reads both at
        // once. A state of value 2 is stored as 2 without a pid and as 102 with one.
        last_state.store(static_cast<int>(status.state) + (status.pid ? 100 : 0),
                         std::memory_order_release);
    }
    void announce_readiness(bool) override {}
    void announce_termination(std::optional<int>) override {}
    void write_lock(std::uint32_t) override {}
    void clear_lock() override {}
    std::expected<std::unique_ptr<EngineProcess>, std::string> spawn(const EngineCommand&,
                                                                     EngineOutput out) override {
        output = std::move(out);
        // Raised after output is stored. The release here pairs with the acquire in the
        // benchmark's wait, so a thread that sees the new count also sees the new callbacks.
        spawned.fetch_add(1, std::memory_order_release);
        return std::make_unique<ObedientProcess>(output.on_exit);
    }
};

// Yields instead of sleeping, since a sleep would add its own length to a result in microseconds.
// Only the latest state is kept, so the expected one has to last until this loop has read it.
void wait_for_state(BenchEngineHost& host, int expected) {
    while (host.last_state.load(std::memory_order_acquire) != expected) std::this_thread::yield();
}

void BM_ReadyLineToRunningStatus(benchmark::State& state) {
    AsyncRuntime runtime;
    auto host = std::make_shared<BenchEngineHost>();
    auto supervisor = Supervisor::create(
        host, std::make_shared<SteadyClock>(), SupervisorSettings{},
        boost::asio::make_strand(runtime.io()), runtime.blocking().get_executor());
    auto handle = supervisor->handle();
    supervisor->run();
    const int starting_with_pid = static_cast<int>(EngineState::Starting) + 100;
    const int running = static_cast<int>(EngineState::Running) + 100;
    for (auto _ : state) {
        // Restarting and spawning happen with the clock paused; the timed part starts at the ready
        // line.
        state.PauseTiming();
        // Read before the restart is requested, so a spawn that follows at once is still noticed
        // as a change.
        const int before = host->spawned.load();
        handle->request_manual_restart();
        while (host->spawned.load(std::memory_order_acquire) == before) std::this_thread::yield();
        // After the first iteration the stored state may still be the running of the previous
        // engine. Waiting for the new engine's starting state replaces it, so the timed wait below
        // cannot end on the old value.
        wait_for_state(*host, starting_with_pid);
        state.ResumeTiming();
        host->output.on_protocol_line("BREVANT_READY");
        wait_for_state(*host, running);
    }
    handle->close();
}
// The work happens on the runtime's threads, so elapsed time is used instead of the CPU time of
// the benchmark thread.
BENCHMARK(BM_ReadyLineToRunningStatus)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The scripted test engine, healthy, on an ephemeral port; the real probe, the real readers.
class ProbingEngineHost final : public LinkedEngineHost {
  public:
    using LinkedEngineHost::LinkedEngineHost;
    // Reclaiming the port and writing the lock are switched off here, so the benchmark leaves both
    // alone.
    std::optional<std::string> reclaim_port() override { return std::nullopt; }
    void write_lock(std::uint32_t) override {}
    void clear_lock() override {}
    std::expected<EngineCommand, std::string> build_engine_command() override {
        // The command of the real host is kept and gains one variable with the script. A failure
        // to build it is passed on unchanged.
        auto command = LinkedEngineHost::build_engine_command();
        if (command) command->env.emplace_back("BREVANT_TEST_ENGINE", script);
        return command;
    }
    // Read when the command is built, so it has to be set before the start is requested.
    std::string script;
};

double process_cpu_seconds() {
    timespec t{};
    // Covers all threads of this process but not the engine, which is a process of its own.
    // Seconds and nanoseconds are joined below: 1 s and 500,000,000 ns give 1.5.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_IdleSupervisorCpu(benchmark::State& state) {
    constexpr int kSpeedUp = 30;
    const auto exe_dir = platform::current_executable()->parent_path();
    // The engine is looked up beside this program's directory: from build/bench it is
    // build/tools/test_engine.
    const auto engine = exe_dir.parent_path() / "tools" / "test_engine";
    if (!std::filesystem::exists(engine))
        return state.SkipWithError("build/tools/test_engine is missing");
    std::uint16_t port = 0;
    {
        boost::asio::io_context io;
        // Port 0 lets the system choose a free one. The acceptor closes at the end of the block,
        // which frees the port for the engine to listen on.
        boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
        port = a.local_endpoint().port();
    }
    const auto data_dir =
        std::filesystem::temp_directory_path() / ("brevant-bench-" + std::to_string(::getpid()));

    AsyncRuntime runtime;
    NullEvents events;
    auto host = std::make_shared<ProbingEngineHost>(
        events, runtime.io().get_executor(),
        EngineHostOptions{
            .program = engine, .data_dir = data_dir, .health = HealthEndpoint{port, 5s}});
    host->script = "port=" + std::to_string(port) + " listen ready";
    const SupervisorSettings settings = SupervisorSettings{}.scaled_down(kSpeedUp);
    auto supervisor = Supervisor::create(host, std::make_shared<SteadyClock>(), settings,
                                         boost::asio::make_strand(runtime.io()),
                                         runtime.blocking().get_executor());
    auto handle = supervisor->handle();
    supervisor->run();
    // Start-up is waited out before the loop, so the measurement covers a running engine alone.
    handle->request_start();
    while (handle->status().state != EngineState::Running) std::this_thread::sleep_for(10ms);

    for (auto _ : state) {
        const double cpu_before = process_cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(4s);
        const double cpu = process_cpu_seconds() - cpu_before;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
        // With timings 30 times shorter, 4 seconds of waiting stand for 4 * 30 / 60 = 2 minutes; 6
        // ms of CPU time would be reported as 3 ms per minute. The measured wall time is used
        // because a sleep may last longer than asked.
        const double product_minutes = wall * kSpeedUp / 60.0;
        state.counters["cpu_ms_per_minute"] = cpu * 1000.0 / product_minutes;
        // A 0 here means the engine was no longer running at the end, so the figure is not that of
        // healthy supervision.
        state.counters["still_running"] = handle->status().state == EngineState::Running ? 1 : 0;
    }
    // Waits for the engine to stop before its data directory is removed below.
    handle->stop_and_wait();
    handle->close();
    std::filesystem::remove_all(data_dir);
}
// One iteration is enough because it already spans 4 seconds, and the counters hold the values of
// the last one.
BENCHMARK(BM_IdleSupervisorCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
