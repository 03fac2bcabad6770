#include "auth/login_throttle.hpp"

#include <algorithm>

#include "server/url.hpp"

namespace brevant::engine::auth {

std::chrono::milliseconds LoginThrottle::delay_for(std::string_view name,
                                                   Clock::time_point now) const {
    const auto it = failures_.find(server::ascii_lower(name));
    if (it == failures_.end() || now - it->second.last > kForgetAfter)
        return std::chrono::milliseconds{0};
    const int over = it->second.count - kFreeAttempts;
    if (over < 0) return std::chrono::milliseconds{0};
    const auto delay = kFirstDelay * (1LL << std::min(over, 10));
    return std::min<std::chrono::milliseconds>(delay, kMaxDelay);
}

void LoginThrottle::record_failure(std::string_view name, Clock::time_point now) {
    auto& f = failures_[server::ascii_lower(name)];
    if (now - f.last > kForgetAfter) f.count = 0;
    ++f.count;
    f.last = now;
    // Bounded memory under a flood of made-up names: forget the stale ones.
    if (failures_.size() > 10'000)
        std::erase_if(failures_,
                      [&](const auto& kv) { return now - kv.second.last > kForgetAfter; });
}

void LoginThrottle::record_success(std::string_view name) {
    failures_.erase(server::ascii_lower(name));
}

}  // namespace brevant::engine::auth
