#pragma once
// Slows down guessing: after a few failed sign-ins for one name, each further attempt for it waits
// longer before it is answered. A success clears the name.
#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace brevant::engine::auth {

class LoginThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeAttempts = 3;
    static constexpr std::chrono::milliseconds kFirstDelay{250};
    static constexpr std::chrono::milliseconds kMaxDelay{8000};
    static constexpr std::chrono::minutes kForgetAfter{15};

    // How long to hold the answer of an attempt for `name` made at `now`.
    std::chrono::milliseconds delay_for(std::string_view name, Clock::time_point now) const;
    void record_failure(std::string_view name, Clock::time_point now);
    void record_success(std::string_view name);

  private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    std::map<std::string, Failures, std::less<>> failures_;
};

}  // namespace brevant::engine::auth
