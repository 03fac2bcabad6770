#pragma once
// One family's request budget. The exchange counts requests in fixed windows and reports the
// quota, what is left and the milliseconds until the window resets on every answer; the bucket
// follows those figures and refills whole when the window ends. Time is passed in, so it is pure.
#include <chrono>
#include <optional>

namespace brevant::engine::exchange {

class RateBucket {
  public:
    using Millis = std::chrono::milliseconds;

    // How long to wait before the next request may go; zero when it may go now.
    Millis wait_before(Millis now) const;
    // Counts one request sent at `now`.
    void take(Millis now);
    // The figures of an answer's limit headers.
    void observe(long long limit, long long remaining, long long reset_ms, Millis now);
    // A "too many requests" answer: nothing left until the reset.
    void exhausted(long long reset_ms, Millis now);

  private:
    void roll(Millis now) const;
    mutable std::optional<long long> capacity_;  // unknown until the first answer tells
    mutable long long remaining_ = 0;
    mutable Millis window_end_{0};
};

}  // namespace brevant::engine::exchange
