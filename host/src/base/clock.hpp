#pragma once
// Time as the supervisor sees it: an instant and a sleep. Tests drive a clock of their own.
#include <boost/asio/awaitable.hpp>
#include <chrono>

namespace brevant {

class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Resumes on the caller's executor at `deadline` (at once when it has passed). Cancellable.
    virtual boost::asio::awaitable<void> sleep_until(TimePoint deadline) = 0;

    boost::asio::awaitable<void> sleep_for(Duration d) { return sleep_until(now() + d); }
};

// The monotonic system clock with Asio timers.
class SteadyClock final : public Clock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    boost::asio::awaitable<void> sleep_until(TimePoint deadline) override;
};

}  // namespace brevant
