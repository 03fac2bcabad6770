/*
 * Both queries answer nullopt, and both lock functions do nothing.
 */
#include "reclaim.hpp"

namespace brevant {

std::optional<std::string> reclaim_port() { return std::nullopt; }
std::optional<std::string> describe_port_holders() { return std::nullopt; }
void write_lock(std::uint32_t) {}
void clear_lock() {}

}  // namespace brevant
