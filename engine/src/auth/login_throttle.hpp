#pragma once
// Slows down password guessing, for sign-in names and for secured vault files alike. Every attempt
// is booked before its password is checked, so attempts sent all at once count just as attempts
// sent one after another: after a few failures for one name, the next attempt is refused until a
// growing pause has passed. A budget shared by all names limits guessing spread over many names.
// A success clears its name and gives its share of the budget back.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::auth {

class LoginThrottle {
  public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        int free_attempts = 3;
        std::chrono::milliseconds first_pause{1000};
        std::chrono::milliseconds max_pause{8000};
        std::chrono::minutes forget_after{15};
        // The shared budget: this many attempts at once, refilled one per `refill_every`.
        int overall_burst = 10;
        std::chrono::milliseconds refill_every{1000};
        std::size_t max_names = 10'000;
    };

    LoginThrottle() : LoginThrottle(Limits{}) {}
    explicit LoginThrottle(Limits limits) : limits_(limits) {}

    // Books an attempt for `name` at `now`. nullopt: go ahead and check it; otherwise the attempt
    // is refused and may be made again after the returned whole number of seconds.
    std::optional<std::chrono::seconds> reserve(std::string_view name, Clock::time_point now);
    // The booked attempt for `name` was right.
    void succeeded(std::string_view name);

    std::size_t tracked_names() const { return names_.size(); }

  private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
        Clock::time_point next_allowed;
    };
    void make_room(Clock::time_point now);

    Limits limits_;
    std::map<std::string, Failures, std::less<>> names_;
    double overall_tokens_ = -1;  // below zero: not started yet (a full budget)
    Clock::time_point overall_updated_;
};

}  // namespace brevant::engine::auth
