/*
 * Runs the Ledger commands against a fake HID bus. Small helpers start a command with a reply
 * callback and wait for its answer, which comes from a worker thread that the state starts on
 * first use. The tests share the bus with that worker to script devices and failures. They cover
 * the answers and error texts, the order of queued requests, recovery after a crash, and the end
 * of the worker with its state.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/json.hpp>
#include <future>
#include <thread>

#include "ledger/commands.hpp"
#include "ledger_fake_hid.hpp"

using namespace brevant;
using namespace std::chrono_literals;
using fake::Bytes;
using fake::FakeBus;
namespace json = boost::json;

namespace {

// One command's answer, awaited by the test.
struct Answer {
    // Shared with the callback, which may still be held by a command after get has given up and
    // this object is gone.
    std::shared_ptr<std::promise<CommandResult>> promise =
        std::make_shared<std::promise<CommandResult>>();
    // Must follow the promise, because members are initialized in declaration order.
    std::future<CommandResult> future = promise->get_future();
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    Reply reply() {
        return [p = promise, calls = calls](CommandResult r) {
            // Only the first reply sets the promise, as a second set_value would throw on the
            // replying thread. Further replies are just counted, so a test can check that there
            // was exactly one.
            if (calls->fetch_add(1) == 0) p->set_value(std::move(r));
        };
    }
    CommandResult get() {
        // A lost reply becomes a text that no test expects, instead of a hang.
        if (future.wait_for(5s) != std::future_status::ready)
            return std::unexpected(std::string("<no answer>"));
        return future.get();
    }
};

CommandResult open(LedgerState& s) {
    Answer a;
    ledger_open(s, a.reply());
    return a.get();
}
CommandResult close(LedgerState& s) {
    Answer a;
    ledger_close(s, a.reply());
    return a.get();
}
CommandResult exchange(LedgerState& s, Bytes apdu) {
    Answer a;
    ledger_exchange(s, std::move(apdu), a.reply());
    return a.get();
}

const CommandResult kNull = json::value(nullptr);

CommandResult rejection(std::string_view text) {
    return std::unexpected(std::string(text));
}

// Every test gets its own bus. It is declared first because the device and the state are made from
// it, and it is destroyed after them.
struct LedgerCommands : ::testing::Test {
    std::shared_ptr<FakeBus> bus = std::make_shared<FakeBus>();
    std::shared_ptr<fake::FakeLedger> device = bus->add_ledger("/dev/hidraw5");
    LedgerState state{bus->settings()};
};

}  // namespace

// The worker is started by the first request of any kind, even one that is then turned down.
TEST_F(LedgerCommands, ExchangeBeforeOpenRejectsAndStartsTheWorker) {
    EXPECT_FALSE(state.holds_worker());
    EXPECT_EQ(exchange(state, {0xE0, 0x01}), rejection("The Ledger is not open."));
    EXPECT_TRUE(state.holds_worker());
}

TEST_F(LedgerCommands, OpenExchangeCloseAnswerWithJson) {
    EXPECT_EQ(open(state), kNull);
    // The fake device echoes the bytes it was sent and appends 0x90, 0x00.
    EXPECT_EQ(exchange(state, {0xE0, 0x01, 0x00, 0x00, 0x00}),
              CommandResult(json::value(json::array{0xE0, 0x01, 0x00, 0x00, 0x00, 0x90, 0x00})));
    EXPECT_EQ(open(state), kNull);  // again: closes and reopens
    EXPECT_EQ(device->opened, 2);
    EXPECT_EQ(close(state), kNull);
    EXPECT_FALSE(device->is_open());
    EXPECT_EQ(close(state), kNull);  // nothing open: still null
}

TEST_F(LedgerCommands, FailuresRejectWithTheWorkersText) {
    bus->enumerate_error = "Couldn't create udev context";
    EXPECT_EQ(open(state), rejection("USB HID is unavailable: Couldn't create udev context"));
    bus->enumerate_error.reset();
    bus->devices.clear();
    EXPECT_EQ(open(state),
              rejection("No Ledger found. Connect it over USB, unlock it and open the app."));
    // 65,536 bytes is one more than a 16-bit length can hold, but with no device open that is what
    // gets reported.
    EXPECT_EQ(exchange(state, Bytes(65'536, 1)), rejection("The Ledger is not open."));
}

// Eight exchanges and a close are queued without waiting. A close that overtook an exchange would
// turn its answer into an error, and the device's own record confirms the order of arrival.
TEST_F(LedgerCommands, RequestsAreServedOneAtATimeInQueueOrder) {
    ASSERT_EQ(open(state), kNull);
    std::vector<Answer> answers(8);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ledger_exchange(state, Bytes{static_cast<std::uint8_t>(i)}, answers[i].reply());
    }
    Answer closed;
    ledger_close(state, closed.reply());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].get(),
                  CommandResult(json::value(json::array{static_cast<int>(i), 0x90, 0x00})));
        EXPECT_EQ(*answers[i].calls, 1);
    }
    EXPECT_EQ(closed.get(), kNull);
    ASSERT_EQ(device->apdus.size(), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(device->apdus[i], Bytes{static_cast<std::uint8_t>(i)});
}

// The request that meets the crash reports it and the state lets go of the dead worker, so the
// next open starts another. Two libraries are counted: one for each worker.
TEST_F(LedgerCommands, DeadWorkerIsReportedThenReplaced) {
    ASSERT_EQ(open(state), kNull);
    {
        // The worker is already running and uses the bus from its own thread, so the flag is
        // changed under the bus lock.
        std::lock_guard lock(bus->mutex);
        bus->crash_on_enumerate = true;
    }
    EXPECT_EQ(open(state), rejection("The Ledger worker stopped; try again."));
    EXPECT_FALSE(state.holds_worker());
    {
        std::lock_guard lock(bus->mutex);
        bus->crash_on_enumerate = false;
    }
    EXPECT_EQ(open(state), kNull);
    EXPECT_EQ(bus->libraries_created, 2);  // a fresh worker with a fresh context
    EXPECT_EQ(exchange(state, {0x01}), CommandResult(json::value(json::array{0x01, 0x90, 0x00})));
}

// The close may still be waiting when the open brings the worker down; it must get the same error
// and not be left unanswered.
TEST_F(LedgerCommands, RequestsQueuedBehindACrashAreAnsweredToo) {
    {
        std::lock_guard lock(bus->mutex);
        bus->crash_on_enumerate = true;
    }
    Answer first, second;
    ledger_open(state, first.reply());
    ledger_close(state, second.reply());
    EXPECT_EQ(first.get(), rejection("The Ledger worker stopped; try again."));
    EXPECT_EQ(second.get(), rejection("The Ledger worker stopped; try again."));
}

TEST(LedgerStateLifetime, WorkerEndsAndClosesTheDeviceWhenTheStateGoes) {
    auto bus = std::make_shared<FakeBus>();
    auto device = bus->add_ledger("/dev/hidraw0");
    {
        LedgerState state(bus->settings());
        ASSERT_EQ(open(state), kNull);
    }
    // The worker closes the device on its own thread, so this polls for up to about a second, 500
    // times 2 ms, and stops early once it is closed.
    for (int i = 0; i < 500 && device->is_open(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(device->is_open());
}

TEST(LedgerWorkerThread, IsNamedLedgerHid) {
    auto bus = std::make_shared<FakeBus>();
    auto settings = bus->settings();
    std::promise<std::string> name;
    auto inner = settings.open_hid;
    // The open hook runs on the worker thread, so wrapping it lets the test read that thread's
    // name from inside. Linux limits names to 16 bytes with the terminating zero, hence the buffer
    // size.
    settings.open_hid = [&name, inner] {
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name.set_value(buffer);
        return inner();
    };
    LedgerState state(settings);
    // The answer does not matter here; the call is made to start the worker.
    open(state);
    EXPECT_EQ(name.get_future().get(), "ledger-hid");
}
