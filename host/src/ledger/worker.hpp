#pragma once
// The Ledger worker: one "ledger-hid" thread that owns every HID handle and serves requests from
// its queue one at a time, in order.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid.hpp"

namespace brevant::ledger {

inline constexpr std::uint16_t kVendorId = 0x2C97;
inline constexpr std::uint16_t kUsagePage = 0xFFA0;
inline constexpr std::chrono::milliseconds kReadPoll{500};
inline constexpr std::chrono::milliseconds kAnswerDeadline{180'000};
inline constexpr std::chrono::milliseconds kDrainTimeout{0};

inline constexpr std::string_view kNoLedger =
    "No Ledger found. Connect it over USB, unlock it and open the app.";
inline constexpr std::string_view kNotOpen = "The Ledger is not open.";
inline constexpr std::string_view kNoAnswer = "Ledger did not answer in time.";
inline constexpr std::string_view kHidUnavailable = "USB HID is unavailable: ";
inline constexpr std::string_view kCannotOpen =
    "Cannot open the Ledger (is Ledger Live or another app using it?): ";
inline constexpr std::string_view kWriteFailed = "Ledger write failed: ";
inline constexpr std::string_view kReadFailed = "Ledger read failed: ";

// The response bytes (empty for Open and Close), or the failure text.
using LedgerAnswer = std::expected<std::vector<std::uint8_t>, std::string>;

// A one-shot reply slot. Its receiver hears the answer, or nullopt when the slot is destroyed
// unanswered (the worker is gone).
class ReplySlot {
  public:
    using Receiver = std::function<void(std::optional<LedgerAnswer>)>;
    explicit ReplySlot(Receiver receiver) : receiver_(std::move(receiver)) {}
    ReplySlot(ReplySlot&& other) noexcept : receiver_(std::exchange(other.receiver_, nullptr)) {}
    ReplySlot& operator=(ReplySlot&&) = delete;
    ReplySlot(const ReplySlot&) = delete;
    ~ReplySlot();

    void send(LedgerAnswer answer);

  private:
    Receiver receiver_;
};

struct LedgerRequest {
    enum class Kind { Open, Exchange, Close };
    Kind kind;
    std::vector<std::uint8_t> apdu;  // Exchange only
    ReplySlot reply;
};

struct LedgerQueue;

// A sending end of the worker's queue; copies are further senders. The worker ends once every
// sender is gone.
class LedgerSender {
  public:
    explicit LedgerSender(std::shared_ptr<LedgerQueue> queue);
    LedgerSender(const LedgerSender& other);
    LedgerSender& operator=(const LedgerSender&) = delete;
    ~LedgerSender();

    // Queues the request; when the worker is gone the request is dropped, so its slot reports that.
    void send(LedgerRequest request) const;

  private:
    std::shared_ptr<LedgerQueue> queue_;
};

using HidLibraryFactory =
    std::function<std::expected<std::unique_ptr<platform::HidLibrary>, std::string>()>;

struct LedgerWorkerSettings {
    HidLibraryFactory open_hid = platform::open_hid_library;
    std::chrono::milliseconds read_poll = kReadPoll;
    std::chrono::milliseconds answer_deadline = kAnswerDeadline;
};

// The first entry that is a Ledger's APDU interface, in enumeration order.
std::optional<std::size_t> choose_ledger(std::span<const platform::HidDeviceInfo> devices);

// What the worker thread does with each request; used directly by tests, without a thread.
class LedgerWorker {
  public:
    explicit LedgerWorker(LedgerWorkerSettings settings) : settings_(std::move(settings)) {}

    [[nodiscard]] LedgerAnswer open();
    [[nodiscard]] LedgerAnswer exchange(std::span<const std::uint8_t> apdu);
    [[nodiscard]] LedgerAnswer close();
    [[nodiscard]] LedgerAnswer serve(const LedgerRequest& request);

    bool device_open() const { return device_ != nullptr; }

  private:
    void drain();
    [[nodiscard]] LedgerAnswer await_response();

    LedgerWorkerSettings settings_;
    std::unique_ptr<platform::HidLibrary> hid_;
    std::vector<platform::HidDeviceInfo> devices_;
    std::unique_ptr<platform::HidDevice> device_;
};

// Starts a detached "ledger-hid" thread serving a new queue; the error is the system's text.
[[nodiscard]] std::expected<LedgerSender, std::string> start_ledger_worker(
    LedgerWorkerSettings settings);

}  // namespace brevant::ledger
