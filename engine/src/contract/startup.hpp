#pragma once
// The engine's whole life: settings, the start-up protocol lines, the listening socket, the
// recent vault, the endpoints, then serving until told to stop.
#include <span>
#include <string_view>

#include "engine_contract.hpp"

namespace brevant::engine {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPortTaken = contract::kExitPortTaken;
inline constexpr int kExitMigrationFailed = contract::kExitMigrationFailed;

int run_engine(std::span<const std::string_view> args);

}  // namespace brevant::engine
