#pragma once
// The supervisor's timings and limits. Production uses the defaults; tests build shorter ones.
#include <chrono>
#include <cstdint>
#include <string>

namespace brevant {

using namespace std::chrono_literals;

struct SupervisorSettings {
    using Duration = std::chrono::steady_clock::duration;

    Duration stall_limit = 60s;           // longest start-up stretch without progress
    Duration startup_limit = 900s;        // longest whole start-up
    Duration fallback_probe_delay = 20s;  // silent engine: the health endpoint decides after this
    Duration watchdog_period = 500ms;
    Duration health_period = 15s;
    Duration budget_refill_time = 60s;  // continuous health that refills the restart budget
    Duration backoff_base = 2s;
    Duration backoff_cap = 30s;
    Duration stop_grace = 5s;      // voluntary exit wait for a (re)start or a failure
    Duration shutdown_grace = 5s;  // the same wait for a stop request
    Duration kill_wait = 3s;       // wait after the kill
    Duration stop_wait = 8s;       // how long a stop request's caller waits
    std::uint32_t health_failure_threshold = 3;
    std::uint32_t restart_budget = 3;

    // Every duration divided by `divisor`; the counts stay.
    SupervisorSettings scaled_down(int divisor) const;
};

// Delay before automatic restart number n+1: base × 2^n without overflow, at most the cap.
SupervisorSettings::Duration restart_delay(const SupervisorSettings& settings, std::uint32_t n);

// Durations as log lines write them: "5s", "8s", "500ms".
std::string compact_duration(SupervisorSettings::Duration d);

}  // namespace brevant
