/*
 * Limits password attempts by a budget of tokens shared by all names and a doubling pause for each
 * name. reserve tests both and books the attempt in advance; a caller must report a right password
 * through succeeded, or the booking stands as a failure. Both fold the name with ascii_lower, so
 * spellings that differ only in ASCII case share one entry.
 */
#include "auth/login_throttle.hpp"

#include <algorithm>

#include "server/url.hpp"

namespace brevant::engine::auth {

namespace {

std::chrono::seconds whole_seconds_until(LoginThrottle::Clock::time_point when,
                                         LoginThrottle::Clock::time_point now) {
    // Rounds up, so 1200 ms becomes 2 seconds and waiting that long is enough.
    const auto left = std::chrono::ceil<std::chrono::seconds>(when - now);
    return std::max(left, std::chrono::seconds{1});
}

}  // namespace

std::optional<std::chrono::seconds> LoginThrottle::reserve(std::string_view name,
                                                           Clock::time_point now) {
    // The shared budget first, so a refused attempt books nothing for its name.
    const double burst = limits_.overall_burst;
    if (overall_tokens_ < 0) {
        overall_tokens_ = burst;
        overall_updated_ = now;
    }
    // Tokens come back in fractions: 1500 ms at one per 1000 ms adds 1.5, up to the burst.
    const double refill = std::chrono::duration<double>(now - overall_updated_) /
                          std::chrono::duration<double>(limits_.refill_every);
    overall_tokens_ = std::min(burst, overall_tokens_ + std::max(0.0, refill));
    overall_updated_ = now;
    if (overall_tokens_ < 1) {
        const auto missing =
            std::chrono::duration<double>(limits_.refill_every) * (1 - overall_tokens_);
        return whole_seconds_until(now + std::chrono::duration_cast<Clock::duration>(missing), now);
    }

    const std::string key = server::ascii_lower(name);
    auto it = names_.find(key);
    if (it != names_.end() && now - it->second.last > limits_.forget_after) {
        names_.erase(it);
        it = names_.end();
    }
    // A refusal here changes neither the count nor the pause.
    if (it != names_.end() && now < it->second.next_allowed)
        return whole_seconds_until(it->second.next_allowed, now);
    if (it == names_.end()) {
        make_room(now);
        it = names_.emplace(key, Failures{}).first;
    }
    overall_tokens_ -= 1;
    auto& f = it->second;
    ++f.count;
    f.last = now;
    const int over = f.count - limits_.free_attempts;
    if (over >= 0) {
        // With the default limits the third attempt sets a pause of 1 second, then 2, 4 and 8,
        // where max_pause holds it. Capping the shift at 16 keeps the product from overflowing at
        // high counts.
        const auto pause = limits_.first_pause * (1LL << std::min(over, 16));
        f.next_allowed = now + std::min<std::chrono::milliseconds>(pause, limits_.max_pause);
    }
    return std::nullopt;
}

void LoginThrottle::succeeded(std::string_view name) {
    names_.erase(server::ascii_lower(name));
    // Returns the token that reserve took, without exceeding the full budget.
    overall_tokens_ = std::min<double>(limits_.overall_burst, overall_tokens_ + 1);
}

void LoginThrottle::make_room(Clock::time_point now) {
    if (names_.size() < limits_.max_names) return;
    std::erase_if(names_,
                  [&](const auto& kv) { return now - kv.second.last > limits_.forget_after; });
    // Still full: the name idle longest goes. Filling the table is itself held to the budget.
    while (names_.size() >= limits_.max_names) {
        const auto oldest = std::ranges::min_element(
            names_, [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
        names_.erase(oldest);
    }
}

}  // namespace brevant::engine::auth
