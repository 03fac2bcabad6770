#include "auth/login_throttle.hpp"

#include <gtest/gtest.h>

namespace brevant::engine::auth {
namespace {

using namespace std::chrono_literals;

TEST(LoginThrottle, FreeAttemptsThenGrowingCappedDelays) {
    LoginThrottle t;
    const auto now = LoginThrottle::Clock::now();
    for (int i = 0; i < LoginThrottle::kFreeAttempts - 1; ++i) t.record_failure("A@b.c", now);
    EXPECT_EQ(t.delay_for("a@b.c", now), 0ms);
    t.record_failure("a@b.c", now);
    EXPECT_EQ(t.delay_for("a@B.c", now), 250ms);
    t.record_failure("a@b.c", now);
    EXPECT_EQ(t.delay_for("a@b.c", now), 500ms);
    for (int i = 0; i < 20; ++i) t.record_failure("a@b.c", now);
    EXPECT_EQ(t.delay_for("a@b.c", now), LoginThrottle::kMaxDelay);
    EXPECT_EQ(t.delay_for("other@b.c", now), 0ms);
}

TEST(LoginThrottle, SuccessAndTimeForgetFailures) {
    LoginThrottle t;
    const auto now = LoginThrottle::Clock::now();
    for (int i = 0; i < 6; ++i) t.record_failure("a@b.c", now);
    EXPECT_EQ(t.delay_for("a@b.c", now + LoginThrottle::kForgetAfter + 1s), 0ms);
    t.record_success("a@b.c");
    EXPECT_EQ(t.delay_for("a@b.c", now), 0ms);
}

}  // namespace
}  // namespace brevant::engine::auth
