#pragma once
// Ledger over USB HID: `LedgerState` and the three Ledger commands. (Placeholder until the Ledger
// bridge lands.)
#include <cstdint>
#include <vector>

#include "command_result.hpp"
#include "host_context.hpp"

namespace brevant {

class LedgerState {};

void ledger_open(HostContext& host, Reply reply);
void ledger_exchange(HostContext& host, std::vector<std::uint8_t> apdu, Reply reply);
void ledger_close(HostContext& host, Reply reply);

}  // namespace brevant
