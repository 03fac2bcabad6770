/*
 * Tracks how many requests remain in the current window and how long to hold the next one. Until a
 * limit is known, nothing is held back.
 */
#include "exchange/rate_bucket.hpp"

#include <algorithm>

namespace brevant::engine::exchange {

void RateBucket::roll(Millis now) const {
    if (capacity_ && now >= window_end_) remaining_ = *capacity_;
}

RateBucket::Millis RateBucket::wait_before(Millis now) const {
    roll(now);
    if (!capacity_ || remaining_ > 0) return Millis{0};
    // With nothing left and a reset 500 ms after time 1000, a call at 1200 waits 300 ms.
    return std::max(Millis{0}, window_end_ - now);
}

void RateBucket::take(Millis now) {
    roll(now);
    if (capacity_ && remaining_ > 0) --remaining_;
}

void RateBucket::observe(long long limit, long long remaining, long long reset_ms, Millis now) {
    if (limit <= 0) return;
    capacity_ = limit;
    remaining_ = std::clamp(remaining, 0LL, limit);
    window_end_ = now + Millis{std::max(0LL, reset_ms)};
}

void RateBucket::exhausted(long long reset_ms, Millis now) {
    // A placeholder quota, since an unknown capacity would make wait_before answer zero.
    if (!capacity_) capacity_ = 1;
    remaining_ = 0;
    window_end_ = now + Millis{std::max(0LL, reset_ms)};
}

}  // namespace brevant::engine::exchange
