/*
 * Rejects all three Ledger commands at once with the same message; the host context and the APDU
 * bytes are ignored.
 */
#include "ledger.hpp"

namespace brevant {

namespace {
const std::string kNotAvailable = "Ledger support is not available in this build.";
}

void ledger_open(HostContext&, Reply reply) { reply(std::unexpected(kNotAvailable)); }
void ledger_exchange(HostContext&, std::vector<std::uint8_t>, Reply reply) {
    reply(std::unexpected(kNotAvailable));
}
void ledger_close(HostContext&, Reply reply) { reply(std::unexpected(kNotAvailable)); }

}  // namespace brevant
