/*
 * Answers at once with the error "unreachable", leaving the host context unused.
 */
#include "health.hpp"

namespace brevant {

void backend_health(HostContext&, Reply reply) { reply(std::unexpected(std::string("unreachable"))); }

}  // namespace brevant
