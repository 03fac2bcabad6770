/*
 * Drives LedgerWorker through open, exchange and close against the fake bus, and checks both the
 * returned answers and what reached the device. Faults are set on the bus or ledger between calls,
 * and the next call shows how the worker recovers. The results draw one line: failed reads and
 * writes drop the handle, so open is needed again, while bad packets, a missed deadline or an
 * oversized request leave it usable. The last suite tests choose_ledger alone on hand-made device
 * lists.
 */
#include <gtest/gtest.h>

#include "ledger/worker.hpp"
#include "ledger_fake_hid.hpp"

using namespace brevant;
using namespace std::chrono_literals;
using fake::Bytes;
using fake::FakeBus;
using fake::FakeLedger;

namespace {

// Five bytes, so request and echoed reply each fit in one packet. The fake does not interpret
// them.
const Bytes kGetVersion{0xE0, 0x01, 0x00, 0x00, 0x00};

Bytes with_status(Bytes b) {
    b.push_back(0x90);
    b.push_back(0x00);
    return b;
}

// Member order matters: the worker's settings come from the bus, so the bus is built first.
// Destruction runs in reverse, so the worker goes while the bus and device still exist.
struct WorkerFixture : ::testing::Test {
    std::shared_ptr<FakeBus> bus = std::make_shared<FakeBus>();
    std::shared_ptr<FakeLedger> device = bus->add_ledger("/dev/hidraw3");
    ledger::LedgerWorker worker{bus->settings()};

    // Success is an answer with no bytes. A failed assertion leaves only this helper, not the test
    // that called it.
    void open_ok() { ASSERT_EQ(worker.open(), ledger::LedgerAnswer(Bytes{})); }
};

// Turns success into a text too, so an unexpected success fails the comparison with a readable
// message and error() is not called on a value.
std::string error_of(const ledger::LedgerAnswer& a) {
    return a ? "<success>" : a.error();
}

}  // namespace

TEST_F(WorkerFixture, ExchangeWritesSixtyFiveByteReportsAndReturnsTheResponse) {
    open_ok();
    const Bytes long_apdu(300, 0xAB);
    auto answer = worker.exchange(long_apdu);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, with_status(long_apdu));  // a multi-packet response, padding dropped
    ASSERT_EQ(device->apdus, std::vector<Bytes>{long_apdu});
    // 300 bytes and the 2-byte length make 302, which takes six packets of 59. Each report is a
    // 64-byte packet behind a report id of 0.
    ASSERT_EQ(device->reports.size(), 6u);
    for (const auto& report : device->reports) {
        EXPECT_EQ(report.size(), 65u);
        EXPECT_EQ(report[0], 0x00);
    }
}

TEST_F(WorkerFixture, EmptyApduIsSentAsLengthZero) {
    open_ok();
    auto answer = worker.exchange(Bytes{});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, (Bytes{0x90, 0x00}));
    EXPECT_EQ(device->apdus, std::vector<Bytes>{Bytes{}});
}

TEST_F(WorkerFixture, StaleInputFromAnAbandonedExchangeIsDrained) {
    open_ok();
    // These 82 bytes form a valid two-packet response starting at sequence 0. If it were not
    // dropped before the request, it would be returned as the answer.
    for (auto& p : fake::device_packets(with_status(Bytes(80, 0x11)))) device->push_input(p);
    device->push_input(Bytes{0x01, 0x01, 0x05, 0x00, 0x07});  // a stray half packet
    auto answer = worker.exchange(kGetVersion);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, with_status(kGetVersion));
}

TEST_F(WorkerFixture, LateAnswerIsAwaitedAcrossEmptyPolls) {
    open_ok();
    // Well inside the fixture's 300 ms deadline, so an empty poll must mean "keep waiting" and not
    // "failed".
    device->answer_delay = 60ms;  // several 10 ms polls come back empty first
    auto answer = worker.exchange(kGetVersion);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, with_status(kGetVersion));
}

namespace {

// Each case damages a good packet list in place and names the error the worker must return.
struct MangledCase {
    const char* name;
    std::function<void(std::vector<Bytes>&)> mangle;
    const char* error;
};

class MangledResponse : public ::testing::TestWithParam<MangledCase> {};

}  // namespace

TEST_P(MangledResponse, GivesItsTextAndKeepsTheDeviceOpen) {
    auto bus = std::make_shared<FakeBus>();
    auto device = bus->add_ledger("/dev/hidraw0");
    ledger::LedgerWorker worker(bus->settings());
    ASSERT_TRUE(worker.open().has_value());
    const auto& mangle = GetParam().mangle;
    device->answer = [&](const Bytes& apdu) {
        // 150 bytes, the status and the length make 154, so there are three packets. The cases
        // need that many to alter, swap or remove the second one.
        auto packets = fake::device_packets(with_status(Bytes(150, apdu[0])));
        mangle(packets);
        return packets;
    };
    EXPECT_EQ(error_of(worker.exchange(kGetVersion)), GetParam().error);
    EXPECT_TRUE(worker.device_open());
    EXPECT_EQ(device->times_closed(), 0);

    // The leftovers are drained and the same handle serves the next exchange.
    device->answer = [](const Bytes& apdu) { return fake::device_packets(with_status(apdu)); };
    EXPECT_EQ(worker.exchange(kGetVersion), ledger::LedgerAnswer(with_status(kGetVersion)));
}

// A bad packet ends the exchange with others still queued. After OutOfSequence, packet 1 has been
// read and packets 0 and 2 remain; packet 0 would look like the start of the next answer if it
// were not drained.
INSTANTIATE_TEST_SUITE_P(
    Packets, MangledResponse,
    ::testing::Values(
        MangledCase{"Short", [](auto& p) { p[0].resize(4); }, "Ledger: short HID packet"},
        MangledCase{"FirstWithoutLength", [](auto& p) { p[0].resize(6); },
                    "Ledger: short HID packet"},
        MangledCase{"WrongChannel", [](auto& p) { p[0][1] = 0x02; },
                    "Ledger: unexpected HID packet"},
        MangledCase{"WrongTag", [](auto& p) { p[1][2] = 0x03; }, "Ledger: unexpected HID packet"},
        MangledCase{"OutOfSequence", [](auto& p) { std::swap(p[0], p[1]); },
                    "Ledger: HID packet out of sequence"},
        MangledCase{"SkippedPacket", [](auto& p) { p.erase(p.begin() + 1); },
                    "Ledger: HID packet out of sequence"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerFixture, ReadFailureClosesTheDevice) {
    open_ok();
    device->fail_reads = true;
    EXPECT_EQ(error_of(worker.exchange(kGetVersion)), "Ledger read failed: fake read failure");
    EXPECT_FALSE(device->is_open());
    // Clearing the fault shows that the worker does not recover by itself: the handle is gone
    // until open is called again.
    device->fail_reads = false;
    EXPECT_EQ(error_of(worker.exchange(kGetVersion)), "The Ledger is not open.");
}

TEST_F(WorkerFixture, WriteFailureClosesTheDevice) {
    open_ok();
    device->fail_writes = true;
    EXPECT_EQ(error_of(worker.exchange(kGetVersion)), "Ledger write failed: fake write failure");
    EXPECT_FALSE(device->is_open());
    // The write fault is still set, so this text shows that the device was not tried again.
    EXPECT_EQ(error_of(worker.exchange(kGetVersion)), "The Ledger is not open.");
}

TEST_F(WorkerFixture, SilentDeviceMissesTheDeadlineAndKeepsTheHandle) {
    open_ok();
    // With no packets queued, each read runs into its timeout until the 300 ms deadline has
    // passed.
    device->answer = [](const Bytes&) { return std::vector<Bytes>{}; };
    EXPECT_EQ(error_of(worker.exchange(kGetVersion)), "Ledger did not answer in time.");
    EXPECT_TRUE(device->is_open());
    device->answer = [](const Bytes& apdu) { return fake::device_packets(with_status(apdu)); };
    EXPECT_EQ(worker.exchange(kGetVersion), ledger::LedgerAnswer(with_status(kGetVersion)));
    // Still the first handle: the second exchange succeeded without a reopen.
    EXPECT_EQ(device->opened, 1);
}

TEST_F(WorkerFixture, TooLongApduIsRefusedWithoutTouchingTheDevice) {
    open_ok();
    EXPECT_EQ(error_of(worker.exchange(Bytes(65'536, 0))), "Ledger: APDU too long");
    // The length is refused before the first report is written, so the device never holds half a
    // request.
    EXPECT_TRUE(device->reports.empty());
    EXPECT_TRUE(worker.device_open());
}

TEST_F(WorkerFixture, ExchangeBeforeOpenAndCloseWithoutDevice) {
    EXPECT_EQ(error_of(worker.exchange(kGetVersion)), "The Ledger is not open.");
    EXPECT_EQ(worker.close(), ledger::LedgerAnswer(Bytes{}));
    EXPECT_EQ(bus->libraries_created, 0);  // neither one reaches for USB
}

TEST_F(WorkerFixture, OpenTwiceClosesThenReopens) {
    open_ok();
    open_ok();
    // The second open closes the old handle and makes a new one, even though the first still
    // worked.
    EXPECT_EQ(device->opened, 2);
    EXPECT_EQ(device->closed, 1);
    EXPECT_EQ(bus->libraries_created, 1);  // the context is kept, the bus enumerated again
    EXPECT_EQ(worker.close(), ledger::LedgerAnswer(Bytes{}));
    EXPECT_FALSE(device->is_open());
}

TEST_F(WorkerFixture, FailedReopenLeavesTheDeviceClosed) {
    open_ok();
    // Set only after the first open, so that just the reopen fails. The old handle is given up
    // before the attempt, and nothing is left to fall back on.
    bus->open_errors["/dev/hidraw3"] = "Permission denied";
    EXPECT_EQ(
        error_of(worker.open()),
        "Cannot open the Ledger (is Ledger Live or another app using it?): Permission denied");
    EXPECT_FALSE(device->is_open());
    EXPECT_EQ(error_of(worker.exchange(kGetVersion)), "The Ledger is not open.");
}

TEST(LedgerWorkerOpen, FirstMatchingLedgerOnlyIsTried) {
    auto bus = std::make_shared<FakeBus>();
    auto first = bus->add_ledger("/dev/hidraw1");
    auto second = bus->add_ledger("/dev/hidraw2");
    ledger::LedgerWorker worker(bus->settings());
    ASSERT_TRUE(worker.open().has_value());
    EXPECT_TRUE(first->is_open());
    EXPECT_FALSE(second->is_open());

    bus->open_errors["/dev/hidraw1"] = "Device or resource busy";
    EXPECT_EQ(error_of(worker.open()),
              "Cannot open the Ledger (is Ledger Live or another app using it?): Device or "
              "resource busy");
    // The busy first Ledger is reported and not skipped: the log shows its path twice and the
    // second path not at all.
    EXPECT_EQ(bus->open_attempts, (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw1"}));
    EXPECT_FALSE(second->is_open());
}

TEST(LedgerWorkerOpen, EntryWithoutPathOpensBySerialAndOneWithNeitherCannotOpen) {
    auto bus = std::make_shared<FakeBus>();
    auto by_serial = bus->add_ledger("", 0xFFA0, 0, L"4C3A");
    ledger::LedgerWorker worker(bus->settings());
    ASSERT_TRUE(worker.open().has_value());
    EXPECT_TRUE(by_serial->is_open());
    EXPECT_EQ(bus->open_attempts, std::vector<std::string>{"serial:4C3A"});

    // With the path empty too, nothing identifies the entry. The text differs from the fake's "no
    // such device", so the refusal comes from the worker.
    bus->devices[0].serial_number.clear();
    EXPECT_EQ(error_of(worker.open()),
              "Cannot open the Ledger (is Ledger Live or another app using it?): the device has "
              "neither a path nor a serial number");
}

TEST(LedgerWorkerOpen, NoLedgerAndUnavailableHid) {
    auto bus = std::make_shared<FakeBus>();
    ledger::LedgerWorker worker(bus->settings());
    // A failed start is not remembered: the next open calls the factory again and gets past this
    // stage.
    bus->init_error = "udev is missing";
    EXPECT_EQ(error_of(worker.open()), "USB HID is unavailable: udev is missing");
    bus->init_error.reset();
    bus->devices.push_back({"/dev/hidraw0", 0x046D, 0xC52B, L"", 0xFFA0, 0});  // not a Ledger
    EXPECT_EQ(error_of(worker.open()),
              "No Ledger found. Connect it over USB, unlock it and open the app.");
    bus->enumerate_error = "Couldn't create udev context";
    EXPECT_EQ(error_of(worker.open()), "USB HID is unavailable: Couldn't create udev context");
    EXPECT_EQ(bus->libraries_created, 1);  // the context stays
}

namespace {

struct ChoiceCase {
    const char* name;
    std::vector<platform::HidDeviceInfo> devices;
    std::optional<std::size_t> chosen;
};

// Only vendor, usage page and interface vary between the cases; the other fields are fixed.
platform::HidDeviceInfo entry(std::uint16_t vendor, std::uint16_t usage_page, int interface) {
    return {"/dev/hidraw", vendor, 0x4011, L"", usage_page, interface};
}

class ChooseLedger : public ::testing::TestWithParam<ChoiceCase> {};

}  // namespace

// The cases accept vendor 0x2C97 with usage page 0xFFA0, even on interface 2, or with usage page 0
// on interface 0. In FirstOfTwoLedgers entry 0 fails on vendor and entry 1 on usage page, so index
// 2 wins although entry 3 would match as well.
TEST_P(ChooseLedger, PicksTheFirstApduInterface) {
    EXPECT_EQ(ledger::choose_ledger(GetParam().devices), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ChooseLedger,
    ::testing::Values(ChoiceCase{"None", {}, std::nullopt},
                      ChoiceCase{"OtherVendor", {entry(0x1050, 0xFFA0, 0)}, std::nullopt},
                      ChoiceCase{"UsagePage", {entry(0x2C97, 0xFFA0, 2)}, 0},
                      ChoiceCase{"OtherUsagePage", {entry(0x2C97, 0xF1D0, 0)}, std::nullopt},
                      ChoiceCase{"NoUsageOnInterfaceZero", {entry(0x2C97, 0, 0)}, 0},
                      ChoiceCase{"NoUsageOnInterfaceOne", {entry(0x2C97, 0, 1)}, std::nullopt},
                      ChoiceCase{"FirstOfTwoLedgers",
                                 {entry(0x046D, 0xFFA0, 0), entry(0x2C97, 0xF1D0, 1),
                                  entry(0x2C97, 0xFFA0, 0), entry(0x2C97, 0, 0)},
                                 2}),
    [](const auto& info) { return std::string(info.param.name); });
