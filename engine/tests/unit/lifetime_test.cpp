#include "contract/lifetime.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace brevant::engine {
namespace {

bool running(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// A child that starts a grandchild and then ends: the grandchild is orphaned, as what an engine
// started is when its direct child dies first.
TEST(Lifetime, EndsChildrenAndTheOrphansItAdopted) {
    adopt_descendants(false);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            for (;;) ::pause();
        }
        (void)!::write(pipe_fds[1], &grandchild, sizeof grandchild);
        std::_Exit(0);
    }
    pid_t grandchild = 0;
    ASSERT_EQ(::read(pipe_fds[0], &grandchild, sizeof grandchild),
              static_cast<ssize_t>(sizeof grandchild));
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::waitpid(middle, nullptr, 0);
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        for (;;) ::pause();
    }
    ASSERT_TRUE(running(grandchild));

    EXPECT_EQ(end_descendants(), 2u);
    EXPECT_FALSE(running(grandchild));
    EXPECT_FALSE(running(sleeper));
    EXPECT_EQ(end_descendants(), 0u);
}

}  // namespace
}  // namespace brevant::engine
