/*
 * Checks how reserve books a login attempt before the password is checked, and answers either
 * nothing (admitted) or the time to wait. Waits come from two sources: the failures kept for each
 * name and one budget shared by all names. The tests pass the time in, so no test sleeps.
 */
#include "auth/login_throttle.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevant::engine::auth {
namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

TEST(LoginThrottle, AttemptsSentAtOnceAreBookedBeforeAnyIsChecked) {
    LoginThrottle t;
    const auto now = Clock::now();
    int admitted = 0;
    std::optional<std::chrono::seconds> refused;
    for (int i = 0; i < 100; ++i) {
        const auto wait = t.reserve("a@b.c", now);
        if (!wait)
            ++admitted;
        else
            refused = wait;
    }
    // Refused calls must not lengthen the pause: after all the refusals in the loop the wait is
    // still the first one, 1 s.
    EXPECT_EQ(admitted, LoginThrottle::Limits{}.free_attempts);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, 1s);
}

TEST(LoginThrottle, PausesGrowAfterTheFreeAttemptsAndAreCapped) {
    LoginThrottle t;
    auto now = Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(t.reserve("A@b.c", now));
    // Each further attempt is admitted once the pause has passed, and doubles the next pause.
    for (const auto pause : {1s, 2s, 4s, 8s, 8s}) {
        EXPECT_EQ(t.reserve("a@B.c", now), pause);
        // With 1 ms left the answer is rounded up to a whole second, never down to 0.
        EXPECT_EQ(t.reserve("a@b.c", now + pause - 1ms), 1s);
        now += pause;
        EXPECT_FALSE(t.reserve("a@b.c", now));
    }
    EXPECT_FALSE(t.reserve("other@b.c", now));
}

TEST(LoginThrottle, SuccessAndTimeForgetFailures) {
    LoginThrottle t;
    const auto now = Clock::now();
    for (int i = 0; i < 4; ++i) (void)t.reserve("a@b.c", now);
    EXPECT_TRUE(t.reserve("a@b.c", now));
    EXPECT_FALSE(t.reserve("a@b.c", now + LoginThrottle::Limits{}.forget_after + 1s));
    for (int i = 0; i < 4; ++i) (void)t.reserve("x@b.c", now);
    t.succeeded("X@b.c");
    EXPECT_FALSE(t.reserve("x@b.c", now));
}

TEST(LoginThrottle, OneBudgetForAllNamesRefillsOverTime) {
    LoginThrottle t({.overall_burst = 5, .refill_every = 1000ms});
    const auto now = Clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(t.reserve("n" + std::to_string(i), now));
    // Five different names have used up the budget of 5, so even a name not seen before has to
    // wait for one refill.
    EXPECT_EQ(t.reserve("fresh@b.c", now), 1s);
    EXPECT_FALSE(t.reserve("fresh@b.c", now + 1s));
    // A success hands its share back.
    t.succeeded("n0");
    EXPECT_FALSE(t.reserve("another@b.c", now + 1s));
}

TEST(LoginThrottle, TheTableOfNamesIsBounded) {
    // The large budget keeps the shared limit out of the way, so that only max_names matters.
    LoginThrottle t({.overall_burst = 1'000'000, .max_names = 100});
    auto now = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        (void)t.reserve("name-" + std::to_string(i), now);
        now += 1ms;
    }
    EXPECT_LE(t.tracked_names(), 100u);
    // The most recent names are still remembered.
    for (int i = 0; i < 3; ++i) (void)t.reserve("name-999", now);
    EXPECT_TRUE(t.reserve("name-999", now));
}

}  // namespace
}  // namespace brevant::engine::auth
