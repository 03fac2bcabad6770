/*
 * Carries the Ledger commands to the worker thread and turns its answers into JSON replies. The
 * slot behind LedgerState holds the current worker's sender, started on first need and dropped
 * once a request reports that worker lost, so a later command starts another. Answers come back
 * through a callback, so no command waits for the device.
 */
#include "ledger/commands.hpp"

#include <boost/json/array.hpp>
#include <mutex>
#include <optional>
#include <system_error>

namespace brevant {

namespace json = boost::json;
using ledger::LedgerAnswer;
using ledger::LedgerRequest;

struct LedgerState::Slot {
    const ledger::LedgerWorkerSettings settings;
    std::mutex mutex;
    std::optional<ledger::LedgerSender> sender;
    std::uint64_t generation = 0;  // which worker `sender` feeds

    explicit Slot(ledger::LedgerWorkerSettings s) : settings(std::move(s)) {}

    struct Handle {
        ledger::LedgerSender sender;
        std::uint64_t generation;
    };

    // The held sending end, or a new worker's. The lock covers only this.
    std::expected<Handle, std::string> obtain() {
        // Locking is deferred so that a std::system_error from lock() is caught here and becomes
        // an error text.
        std::unique_lock lock(mutex, std::defer_lock);
        try {
            lock.lock();
        } catch (const std::system_error&) {
            return std::unexpected(std::string(ledger::kStatePoisoned));
        }
        if (!sender) {
            auto started = ledger::start_ledger_worker(settings);
            if (!started) {
                return std::unexpected(std::string(ledger::kCannotStartWorker) + started.error());
            }
            // Reached only after a successful start; a failed one leaves the slot empty, and the
            // next command tries again.
            sender.emplace(*started);
            ++generation;
        }
        // The copy counts as a sender of its own, so the queue stays open for this request even if
        // another thread empties the slot meanwhile.
        return Handle{*sender, generation};
    }

    // Empties the slot when it still holds the worker found gone (a newer one is left alone).
    void forget(std::uint64_t gone) {
        std::lock_guard lock(mutex);
        // If two requests are lost with worker 1, the first report clears the slot; once worker 2
        // is running, the late report still carries 1 and changes nothing.
        if (generation == gone) sender.reset();
    }
};

LedgerState::LedgerState() : LedgerState(ledger::LedgerWorkerSettings{}) {}

LedgerState::LedgerState(ledger::LedgerWorkerSettings settings)
    : slot_(std::make_shared<Slot>(std::move(settings))) {}

bool LedgerState::holds_worker() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->sender.has_value();
}

void LedgerState::submit(LedgerRequest::Kind kind, std::vector<std::uint8_t> apdu,
                         std::function<void(LedgerAnswer)> on_answer) {
    auto handle = slot_->obtain();
    if (!handle) return on_answer(std::unexpected(handle.error()));

    // The callback holds the slot weakly: a strong reference inside a queued request would keep
    // the slot's sender, and with it the worker, alive after LedgerState is gone.
    ledger::ReplySlot reply([weak = std::weak_ptr(slot_), generation = handle->generation,
                             on_answer](std::optional<LedgerAnswer> answer) {
        if (answer) return on_answer(std::move(*answer));
        // Queuing failed or the worker died with the request: the next command starts afresh.
        if (auto slot = weak.lock()) slot->forget(generation);
        on_answer(std::unexpected(std::string(ledger::kWorkerStopped)));
    });
    // The slot's mutex must not be held here: a request for a gone worker is destroyed during this
    // call, and its callback locks that mutex in forget().
    handle->sender.send(LedgerRequest{kind, std::move(apdu), std::move(reply)});
}

namespace {

void submit_with_reply(LedgerState& state, LedgerRequest::Kind kind, std::vector<std::uint8_t> apdu,
                       Reply reply) {
    state.submit(kind, std::move(apdu), [kind, reply = std::move(reply)](LedgerAnswer answer) {
        if (!answer) return reply(std::unexpected(std::move(answer.error())));
        // Open and Close succeed with null; Exchange gives an array of numbers, so the bytes 0x90
        // 0x00 become [144, 0].
        if (kind != LedgerRequest::Kind::Exchange) return reply(json::value(nullptr));
        json::array bytes;
        bytes.reserve(answer->size());
        for (std::uint8_t b : *answer) bytes.emplace_back(static_cast<std::int64_t>(b));
        reply(json::value(std::move(bytes)));
    });
}

}  // namespace

void ledger_open(LedgerState& state, Reply reply) {
    submit_with_reply(state, LedgerRequest::Kind::Open, {}, std::move(reply));
}
void ledger_exchange(LedgerState& state, std::vector<std::uint8_t> apdu, Reply reply) {
    submit_with_reply(state, LedgerRequest::Kind::Exchange, std::move(apdu), std::move(reply));
}
void ledger_close(LedgerState& state, Reply reply) {
    submit_with_reply(state, LedgerRequest::Kind::Close, {}, std::move(reply));
}

void ledger_open(HostContext& host, Reply reply) {
    ledger_open(host.ledger, std::move(reply));
}
void ledger_exchange(HostContext& host, std::vector<std::uint8_t> apdu, Reply reply) {
    ledger_exchange(host.ledger, std::move(apdu), std::move(reply));
}
void ledger_close(HostContext& host, Reply reply) {
    ledger_close(host.ledger, std::move(reply));
}

}  // namespace brevant
