/*
 * Lets the Ledger worker run without hardware. The worker calls the factory made by FakeBus and
 * gets a FakeLibrary, which lists the bus's entries and opens them as FakeDevice handles onto a
 * shared FakeLedger. Written reports are joined there into a request, the ledger's answer function
 * turns it into packets, and read hands those back in order. Tests hold their own pointers to the
 * bus and ledgers, so they can inject faults first and inspect logs and counters after a handle is
 * gone. Bus and ledger have separate mutexes, and opening takes the bus's first, then the
 * ledger's.
 */
#pragma once
// A fake USB HID bus with fake Ledgers that speak Ledger's HID framing, for the Ledger tests. The
// device side is written apart from the host's framer so the two check each other.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ledger/worker.hpp"
#include "platform/hid.hpp"

namespace brevant::fake {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The packets a Ledger sends for `response`: channel 0x0101, tag 0x05, the length in packet 0.
inline std::vector<Bytes> device_packets(const Bytes& response) {
    // The length is big-endian and counts only the response, not itself or the padding. It has 16
    // bits, so a response may be at most 65,535 bytes.
    Bytes stream{static_cast<std::uint8_t>(response.size() >> 8),
                 static_cast<std::uint8_t>(response.size() & 0xFF)};
    stream.insert(stream.end(), response.begin(), response.end());
    std::vector<Bytes> packets;
    // Each packet is a 5-byte header and 59 stream bytes. A 200-byte response makes a 202-byte
    // stream and so four packets, the last with 25 real bytes and 34 zeros.
    for (std::size_t at = 0, seq = 0; at < stream.size(); at += 59, ++seq) {
        Bytes p{0x01, 0x01, 0x05, static_cast<std::uint8_t>(seq >> 8),
                static_cast<std::uint8_t>(seq & 0xFF)};
        for (std::size_t i = at; i < at + 59; ++i) p.push_back(i < stream.size() ? stream[i] : 0);
        packets.push_back(std::move(p));
    }
    return packets;
}

// One fake Ledger. Tests change its behaviour between calls; the worker thread reads it.
struct FakeLedger {
    std::mutex mutex;
    std::condition_variable input_ready;
    std::deque<std::pair<Clock::time_point, Bytes>> input;  // packets the host will read
    std::vector<Bytes> reports;                             // every output report written
    std::vector<Bytes> apdus;                               // every request it understood
    Bytes pending;                                          // request stream being received
    // The packets answering one APDU (empty: the device stays silent). Default: the APDU
    // echoed with the status word 0x9000.
    std::function<std::vector<Bytes>(const Bytes&)> answer = [](const Bytes& apdu) {
        Bytes r = apdu;
        r.push_back(0x90);
        r.push_back(0x00);
        return device_packets(r);
    };
    std::chrono::milliseconds answer_delay{0};
    // Checked once on entry to read, so setting it does not interrupt a read that is already
    // waiting.
    bool fail_reads = false;
    bool fail_writes = false;
    int opened = 0;
    int closed = 0;

    // Queues a packet that answers no request, behind those already queued. It must not be called
    // from answer, which runs with the mutex held.
    void push_input(Bytes packet) {
        std::lock_guard lock(mutex);
        input.emplace_back(Clock::now(), std::move(packet));
        input_ready.notify_all();
    }
    bool is_open() {
        std::lock_guard lock(mutex);
        return opened > closed;
    }
    int times_closed() {
        std::lock_guard lock(mutex);
        return closed;
    }

    // Takes one output report: report id 0, then a 64-byte packet of the request stream.
    void receive(const Bytes& report) {
        // The caller holds the mutex. Logging comes before the checks, so a malformed report still
        // appears in reports although it gets no reply.
        reports.push_back(report);
        if (report.size() != 65 || report[0] != 0 || report[1] != 0x01 || report[2] != 0x01 ||
            report[3] != 0x05) {
            return;
        }
        // Skips the report id and the 5-byte packet header. The 59 bytes added here guarantee that
        // both length bytes exist below.
        pending.insert(pending.end(), report.begin() + 6, report.end());
        const std::size_t length = (std::size_t{pending[0]} << 8) | pending[1];
        // A 300-byte APDU needs 302 bytes: five reports (295) return here and the sixth (354)
        // completes it. The 52 bytes left over are padding and are cleared.
        if (pending.size() < length + 2) return;
        Bytes apdu(pending.begin() + 2, pending.begin() + 2 + static_cast<std::ptrdiff_t>(length));
        pending.clear();
        apdus.push_back(apdu);
        for (auto& p : answer(apdu)) input.emplace_back(Clock::now() + answer_delay, std::move(p));
        input_ready.notify_all();
    }
};

// One open handle. Its constructor and destructor move the two counters that is_open compares, so
// destroying the handle is what closes the ledger.
class FakeDevice final : public platform::HidDevice {
  public:
    explicit FakeDevice(std::shared_ptr<FakeLedger> ledger) : ledger_(std::move(ledger)) {
        std::lock_guard lock(ledger_->mutex);
        ++ledger_->opened;
    }
    ~FakeDevice() override {
        std::lock_guard lock(ledger_->mutex);
        ++ledger_->closed;
    }

    std::expected<void, std::string> write(std::span<const std::uint8_t> report) override {
        std::lock_guard lock(ledger_->mutex);
        if (ledger_->fail_writes) return std::unexpected(std::string("fake write failure"));
        ledger_->receive(Bytes(report.begin(), report.end()));
        return {};
    }

    // Waits for the front packet to fall due and returns 0 if the timeout passes first. A packet
    // longer than the buffer is cut and its tail is lost.
    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer,
                                                 std::chrono::milliseconds timeout) override {
        std::unique_lock lock(ledger_->mutex);
        if (ledger_->fail_reads) return std::unexpected(std::string("fake read failure"));
        const auto until = Clock::now() + timeout;
        auto& input = ledger_->input;
        while (input.empty() || input.front().first > Clock::now()) {
            // Sleeps until the front packet is due or the time is up, whichever is sooner. The
            // loop checks again after waking, because a push or a spurious wake-up may come early.
            const auto wake = input.empty() ? until : std::min(until, input.front().first);
            if (Clock::now() >= until) return 0;
            ledger_->input_ready.wait_until(lock, wake);
        }
        Bytes packet = std::move(input.front().second);
        input.pop_front();
        const std::size_t n = std::min(packet.size(), buffer.size());
        std::copy_n(packet.begin(), n, buffer.begin());
        return n;
    }

  private:
    std::shared_ptr<FakeLedger> ledger_;
};

// The bus: what enumeration lists, which entries open, and a log of every open attempt.
struct FakeBus : std::enable_shared_from_this<FakeBus> {
    std::mutex mutex;
    std::vector<platform::HidDeviceInfo> devices;
    std::map<std::string, std::shared_ptr<FakeLedger>> ledgers;  // by path, or by "serial:<s>"
    std::map<std::string, std::string> open_errors;              // path -> error text
    std::vector<std::string> open_attempts;
    std::optional<std::string> init_error;
    std::optional<std::string> enumerate_error;
    bool crash_on_enumerate = false;  // throws, as a fault inside the worker would
    int libraries_created = 0;

    std::shared_ptr<FakeLedger> add_ledger(std::string path, std::uint16_t usage_page = 0xFFA0,
                                           int interface_number = 0,
                                           std::wstring serial = L"0001") {
        std::lock_guard lock(mutex);
        auto ledger = std::make_shared<FakeLedger>();
        // Must be built before path and serial are moved from below. The character-by-character
        // narrowing suits ASCII serials and matches the one in FakeLibrary::open, so both arrive
        // at the same key.
        const std::string key =
            path.empty() ? "serial:" + std::string(serial.begin(), serial.end()) : path;
        ledgers[key] = ledger;
        devices.push_back(
            {std::move(path), 0x2C97, 0x1011, std::move(serial), usage_page, interface_number});
        return ledger;
    }

    // The bus must be owned by a shared_ptr, or shared_from_this throws. The returned function
    // holds a reference, so the bus lives at least as long as it does.
    ledger::HidLibraryFactory factory();
    ledger::LedgerWorkerSettings settings(
        std::chrono::milliseconds deadline = std::chrono::milliseconds(300)) {
        return {factory(), std::chrono::milliseconds(10), deadline};
    }
};

class FakeLibrary final : public platform::HidLibrary {
  public:
    explicit FakeLibrary(std::shared_ptr<FakeBus> bus) : bus_(std::move(bus)) {}

    std::expected<std::vector<platform::HidDeviceInfo>, std::string> enumerate() override {
        std::lock_guard lock(bus_->mutex);
        if (bus_->crash_on_enumerate) throw std::runtime_error("fake fault");
        if (bus_->enumerate_error) return std::unexpected(*bus_->enumerate_error);
        return bus_->devices;
    }
    std::expected<std::unique_ptr<platform::HidDevice>, std::string> open_path(
        const std::string& path) override {
        return open_key(path);
    }
    // Ignores the vendor and product ids; the serial alone selects the ledger.
    std::expected<std::unique_ptr<platform::HidDevice>, std::string> open(
        std::uint16_t, std::uint16_t, const std::wstring& serial) override {
        return open_key("serial:" + std::string(serial.begin(), serial.end()));
    }

  private:
    std::expected<std::unique_ptr<platform::HidDevice>, std::string> open_key(
        const std::string& key) {
        std::lock_guard lock(bus_->mutex);
        // Logged before any check, so refused opens are counted too.
        bus_->open_attempts.push_back(key);
        if (auto e = bus_->open_errors.find(key); e != bus_->open_errors.end()) {
            return std::unexpected(e->second);
        }
        auto ledger = bus_->ledgers.find(key);
        if (ledger == bus_->ledgers.end()) return std::unexpected(std::string("no such device"));
        return std::make_unique<FakeDevice>(ledger->second);
    }

    std::shared_ptr<FakeBus> bus_;
};

inline ledger::HidLibraryFactory FakeBus::factory() {
    return [bus = shared_from_this()]()
               -> std::expected<std::unique_ptr<platform::HidLibrary>, std::string> {
        std::lock_guard lock(bus->mutex);
        // A failed start returns before the count, so libraries_created holds successes only.
        if (bus->init_error) return std::unexpected(*bus->init_error);
        ++bus->libraries_created;
        return std::make_unique<FakeLibrary>(bus);
    };
}

}  // namespace brevant::fake
