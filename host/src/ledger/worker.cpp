#include "ledger/worker.hpp"

#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "base/mailbox.hpp"
#include "base/result.hpp"
#include "ledger/framing.hpp"
#include "platform/threads.hpp"

namespace brevant::ledger {

namespace {

std::unexpected<std::string> failure(std::string_view prefix, std::string_view detail = {}) {
    return std::unexpected(std::string(prefix) + std::string(detail));
}

// By path; where the platform gives no path, by vendor, product and serial number.
std::expected<std::unique_ptr<platform::HidDevice>, std::string> open_entry(
    platform::HidLibrary& hid, const platform::HidDeviceInfo& entry) {
    if (!entry.path.empty()) return hid.open_path(entry.path);
    if (!entry.serial_number.empty()) {
        return hid.open(entry.vendor_id, entry.product_id, entry.serial_number);
    }
    return std::unexpected(std::string("the device has neither a path nor a serial number"));
}

}  // namespace

// --- Reply slot ---------------------------------------------------------------------------

ReplySlot::~ReplySlot() {
    if (!receiver_) return;
    try {
        std::exchange(receiver_, nullptr)(std::nullopt);
    } catch (const std::exception& e) {
        log::error(log::target::kLedger, "[Ledger] Delivering a Ledger answer failed: {}",
                   e.what());
    }
}

void ReplySlot::send(LedgerAnswer answer) {
    if (receiver_) std::exchange(receiver_, nullptr)(std::move(answer));
}

// --- Request queue ------------------------------------------------------------------------

struct LedgerQueue {
    Mailbox<LedgerRequest> requests;
    std::mutex senders_mutex;
    std::size_t senders = 0;
};

LedgerSender::LedgerSender(std::shared_ptr<LedgerQueue> queue) : queue_(std::move(queue)) {
    std::lock_guard lock(queue_->senders_mutex);
    ++queue_->senders;
}

LedgerSender::LedgerSender(const LedgerSender& other) : LedgerSender(other.queue_) {}

LedgerSender::~LedgerSender() {
    std::lock_guard lock(queue_->senders_mutex);
    // The last sender gone: the worker serves what is queued, then ends.
    if (--queue_->senders == 0) queue_->requests.close();
}

void LedgerSender::send(LedgerRequest request) const {
    // A request for a gone worker dies on return, after the unlock, and its slot says so.
    queue_->requests.push(std::move(request));
}

namespace {

// Marks the receiving end gone when the worker ends, however it ends; requests still queued are
// dropped outside the lock so their slots can report the lost worker.
struct ReceiverGuard {
    LedgerQueue& queue;
    ~ReceiverGuard() { std::deque<LedgerRequest> orphans = queue.requests.close_and_take_all(); }
};

void run_worker(std::shared_ptr<LedgerQueue> queue, LedgerWorkerSettings settings) {
    platform::name_this_thread("ledger-hid");
    ReceiverGuard guard{*queue};
    try {
        LedgerWorker worker(std::move(settings));
        while (auto request = queue->requests.take()) {
            LedgerAnswer answer = worker.serve(*request);
            request->reply.send(std::move(answer));
        }
    } catch (const std::exception& e) {
        log::error(log::target::kLedger, "[Ledger] The Ledger worker stopped: {}", e.what());
    }
}

}  // namespace

std::expected<LedgerSender, std::string> start_ledger_worker(LedgerWorkerSettings settings) {
    auto queue = std::make_shared<LedgerQueue>();
    // The sender exists before the thread, so the worker never sees an empty sender count first.
    LedgerSender sender(queue);
    try {
        std::thread(run_worker, queue, std::move(settings)).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(e.code().message());
    }
    return sender;
}

// --- Device choice ------------------------------------------------------------------------

std::optional<std::size_t> choose_ledger(std::span<const platform::HidDeviceInfo> devices) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& d = devices[i];
        if (d.vendor_id != kVendorId) continue;
        // Platforms without usage information report page 0; then only interface 0 speaks APDUs.
        if (d.usage_page == kUsagePage || (d.usage_page == 0 && d.interface_number == 0)) return i;
    }
    return std::nullopt;
}

// --- Serving ------------------------------------------------------------------------------

LedgerAnswer LedgerWorker::serve(const LedgerRequest& request) {
    switch (request.kind) {
        case LedgerRequest::Kind::Open:
            return open();
        case LedgerRequest::Kind::Exchange:
            return exchange(request.apdu);
        case LedgerRequest::Kind::Close:
            return close();
    }
    return close();
}

LedgerAnswer LedgerWorker::open() {
    device_.reset();
    if (!hid_) {
        auto hid = settings_.open_hid();
        if (!hid) return failure(kHidUnavailable, hid.error());
        hid_ = std::move(*hid);
    }
    auto devices = hid_->enumerate();
    if (!devices) return failure(kHidUnavailable, devices.error());
    devices_ = std::move(*devices);

    const auto index = choose_ledger(devices_);
    if (!index) return failure(kNoLedger);
    const auto& chosen = devices_[*index];
    // Only the first match is tried: a second Ledger is never opened behind the user's back.
    auto device = open_entry(*hid_, chosen);
    if (!device) {
        log::warn(log::target::kLedger, "[Ledger] Cannot open the Ledger: {}", device.error());
        return failure(kCannotOpen, device.error());
    }
    device_ = std::move(*device);
    log::info(log::target::kLedger, "[Ledger] Opened the Ledger {:04x}:{:04x} {}", chosen.vendor_id,
              chosen.product_id, chosen.path);
    return std::vector<std::uint8_t>{};
}

LedgerAnswer LedgerWorker::close() {
    device_.reset();
    return std::vector<std::uint8_t>{};
}

void LedgerWorker::drain() {
    Packet buffer;
    for (;;) {
        auto n = device_->read(buffer, kDrainTimeout);
        if (!n || *n == 0) return;
    }
}

LedgerAnswer LedgerWorker::exchange(std::span<const std::uint8_t> apdu) {
    if (!device_) return failure(kNotOpen);
    const auto packets = BREVANT_TRY(frame_apdu(apdu));

    drain();
    std::array<std::uint8_t, kPacketSize + 1> report{};  // report id 0, then the packet
    for (const Packet& packet : packets) {
        std::copy(packet.begin(), packet.end(), report.begin() + 1);
        if (auto written = device_->write(report); !written) {
            device_.reset();
            log::warn(log::target::kLedger, "[Ledger] Write failed: {}", written.error());
            return failure(kWriteFailed, written.error());
        }
    }
    return await_response();
}

LedgerAnswer LedgerWorker::await_response() {
    const auto deadline = std::chrono::steady_clock::now() + settings_.answer_deadline;
    ResponseAssembler assembler;
    Packet buffer;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) return failure(kNoAnswer);
        auto n = device_->read(buffer, settings_.read_poll);
        if (!n) {
            device_.reset();
            log::warn(log::target::kLedger, "[Ledger] Read failed: {}", n.error());
            return failure(kReadFailed, n.error());
        }
        if (*n == 0) continue;
        if (BREVANT_TRY(assembler.feed(std::span(buffer.data(), *n)))) return assembler.response();
    }
}

}  // namespace brevant::ledger
