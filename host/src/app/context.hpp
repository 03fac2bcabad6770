#pragma once
// What commands and background tasks reach: the runtime, the event sink and the four managed
// states. Each state guards itself; this only groups references.
namespace brevant {

class AsyncRuntime;
class EventSink;
class SupervisorState;
class PendingVault;
class UpdateState;
class LedgerState;

struct HostContext {
    AsyncRuntime& runtime;
    EventSink& events;
    SupervisorState& supervisor;
    PendingVault& pending_vault;
    UpdateState& update;
    LedgerState& ledger;
};

}  // namespace brevant
