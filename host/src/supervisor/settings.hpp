#pragma once
// The supervisor's timings and limits. Production uses the defaults; tests build shorter ones.
#include <chrono>
#include <cstdint>
#include <string>

namespace brevant {

struct SupervisorSettings {
    using Duration = std::chrono::steady_clock::duration;

    // Start-up watchdog: longest stretch without progress, longest whole start-up, and when the
    // health endpoint decides for an engine that speaks no protocol.
    Duration stall_limit = std::chrono::seconds(60);
    Duration startup_limit = std::chrono::seconds(900);
    Duration fallback_probe_delay = std::chrono::seconds(20);
    Duration watchdog_period = std::chrono::milliseconds(500);
    Duration health_period = std::chrono::seconds(15);
    // Continuous health that refills the restart budget.
    Duration budget_refill_time = std::chrono::seconds(60);
    Duration backoff_base = std::chrono::seconds(2);
    Duration backoff_cap = std::chrono::seconds(30);
    // The wait for a voluntary exit after stdin closes: for a (re)start or failure, for a stop
    // request; then the wait after the kill.
    Duration stop_grace = std::chrono::seconds(5);
    Duration shutdown_grace = std::chrono::seconds(5);
    Duration kill_wait = std::chrono::seconds(3);
    // How long a stop request's caller waits for the confirmation.
    Duration stop_wait = std::chrono::seconds(8);
    std::uint32_t health_failure_threshold = 3;
    std::uint32_t restart_budget = 3;

    // Every duration divided by `divisor`; the counts stay.
    SupervisorSettings scaled_down(int divisor) const;
};

// Delay before automatic restart number n+1: base × 2^n without overflow, at most the cap.
SupervisorSettings::Duration restart_delay(const SupervisorSettings& settings, std::uint32_t n);

}  // namespace brevant
