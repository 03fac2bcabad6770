#pragma once
// Ledger over USB HID: `LedgerState` and the three Ledger commands. Every request goes to the one
// "ledger-hid" worker (worker.hpp); the commands never wait on the runtime's threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "bridge/command_result.hpp"
#include "ledger/worker.hpp"

namespace brevant {

namespace ledger {
inline constexpr std::string_view kWorkerStopped = "The Ledger worker stopped; try again.";
inline constexpr std::string_view kStatePoisoned = "Ledger state poisoned";
inline constexpr std::string_view kCannotStartWorker = "Cannot start the Ledger worker: ";
}  // namespace ledger

// The sending end of the Ledger worker's queue, when a worker has been started and not found gone.
class LedgerState {
  public:
    LedgerState();
    explicit LedgerState(ledger::LedgerWorkerSettings settings);

    // Queues one request, starting a worker when none is held. `on_answer` hears, exactly once
    // and from any thread, the worker's answer or why the worker could not be reached.
    void submit(ledger::LedgerRequest::Kind kind, std::vector<std::uint8_t> apdu,
                std::function<void(ledger::LedgerAnswer)> on_answer);

    bool holds_worker() const;

  private:
    struct Slot;
    std::shared_ptr<Slot> slot_;
};

void ledger_open(LedgerState& state, Reply reply);
void ledger_exchange(LedgerState& state, std::vector<std::uint8_t> apdu, Reply reply);
void ledger_close(LedgerState& state, Reply reply);

void ledger_open(HostContext& host, Reply reply);
void ledger_exchange(HostContext& host, std::vector<std::uint8_t> apdu, Reply reply);
void ledger_close(HostContext& host, Reply reply);

}  // namespace brevant
