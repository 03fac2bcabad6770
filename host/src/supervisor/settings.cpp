/*
 * Derives supervisor timings: a copy with shortened durations, and a capped, doubling restart
 * delay.
 */
#include "supervisor/settings.hpp"

#include <limits>

namespace brevant {

// The divisor must not be zero. A new duration field has to join this list, or it stays unscaled.
SupervisorSettings SupervisorSettings::scaled_down(int divisor) const {
    SupervisorSettings s = *this;
    for (Duration* d :
         {&s.stall_limit, &s.startup_limit, &s.fallback_probe_delay, &s.watchdog_period,
          &s.health_period, &s.budget_refill_time, &s.backoff_base, &s.backoff_cap, &s.stop_grace,
          &s.shutdown_grace, &s.kill_wait, &s.stop_wait}) {
        *d /= divisor;
    }
    return s;
}

SupervisorSettings::Duration restart_delay(const SupervisorSettings& settings, std::uint32_t n) {
    using Rep = SupervisorSettings::Duration::rep;
    // Capping the exponent keeps the shift defined for large n.
    const std::uint64_t multiplier =
        n >= 32 ? std::numeric_limits<std::uint32_t>::max() : (std::uint64_t{1} << n);
    const Rep base = settings.backoff_base.count();
    // Dividing first detects overflow before multiplying. By default, n = 3 gives 16 s; n = 4
    // gives 32 s, cut to 30 s.
    if (base > 0 && static_cast<std::uint64_t>(base) >
                        static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()) / multiplier) {
        return settings.backoff_cap;
    }
    const SupervisorSettings::Duration delay(base * static_cast<Rep>(multiplier));
    return delay < settings.backoff_cap ? delay : settings.backoff_cap;
}

}  // namespace brevant
