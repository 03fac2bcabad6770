/*
 * Checks how processes are named, compared by owner, walked as a tree and killed. Most tests build
 * a ProcessSnapshot by hand from parent links and owners, so the lookups run without touching real
 * processes. The KillTree tests instead fork real children and watch both the log line and the
 * signals. A rule shared by the owner checks is that the host's own entry must be in the snapshot,
 * because its user is what the others are compared with.
 */
#include "engine_link/process_tree.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brevant;
using brevant::platform::ProcessEntry;
using brevant::platform::ProcessSnapshot;

namespace {

// The default owner "1000" is shared by an entry and the host unless a test says otherwise, so
// same_user is true by default and a test has to spell out the exception.
ProcessEntry entry(std::uint32_t pid, std::uint32_t parent, std::string name = "proc",
                   std::optional<std::string> exe = std::nullopt,
                   std::optional<std::string> user = "1000") {
    return ProcessEntry{.pid = pid,
                        .parent_pid = parent,
                        .system_name = std::move(name),
                        .executable_path = std::move(exe),
                        .user = std::move(user)};
}

}  // namespace

// The part after the last slash or backslash is taken, then one ".exe" in any case is dropped. So
// "brevant.exe.exe" keeps one suffix, and "exe" without a dot stays whole. A path that ends in a
// slash gives an empty name; it does not fall back to the system name.
TEST(ProcessName, FromThePathElseTheSystemNameWithoutExe) {
    struct Case {
        std::optional<std::string> exe;
        std::string system_name;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Brevant\\Brevant.EXE", "ignored", "Brevant"},
        {"/opt/Brevant/Brevant.EXE", "ignored", "Brevant"},
        {"/usr/bin/python3", "python3", "python3"},
        {std::nullopt, "brevant.exe.exe", "brevant.exe"},
        {std::nullopt, "Brevant.Exe", "Brevant"},
        {std::nullopt, ".exe", ""},
        {std::nullopt, "exe", "exe"},
        {"/opt/dir.exe/", "x", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(process::program_name(c.exe, c.system_name), c.expected) << c.system_name;
    }
}

TEST(ProcessInfo, SameUserNeedsBothOwnersKnownAndEqual) {
    // Pid 20 has another owner, pid 30 has an unknown one, and pid 99 plays the host.
    const ProcessSnapshot snapshot{{entry(10, 1, "Brevant", "/opt/Brevant/Brevant"),
                                    entry(20, 1, "x", {}, "1001"),
                                    entry(30, 1, "y", {}, std::nullopt), entry(99, 1, "host")}};
    const auto ours = process::process_info(snapshot, 10, 99);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->name, "Brevant");
    EXPECT_EQ(ours->executable_path, "/opt/Brevant/Brevant");
    EXPECT_TRUE(ours->same_user);
    EXPECT_FALSE(process::process_info(snapshot, 20, 99)->same_user);
    EXPECT_FALSE(process::process_info(snapshot, 30, 99)->same_user);
    EXPECT_FALSE(
        process::process_info(snapshot, 10, 12345)->same_user);  // host not in the snapshot
    // Pid 40 is not in the snapshot, so there is no info at all, unlike an unknown owner, which
    // still gives info with same_user false.
    EXPECT_FALSE(process::process_info(snapshot, 40, 99));
}

TEST(PortHolderList, AHolderThatVanishedIsAnUnknownProcess) {
    const ProcessSnapshot snapshot{{entry(10, 1, "Brevant"), entry(99, 1, "host")}};
    const std::uint32_t pids[] = {10, 11};
    // The result keeps the order and length of the pid list. Pid 11 has no entry, so it becomes a
    // placeholder that still carries its pid for the message.
    const auto holders = process::holders_from(pids, snapshot, 99);
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0].name, "Brevant");
    EXPECT_TRUE(holders[0].same_user);
    EXPECT_EQ(holders[1].name, "unknown process");
    EXPECT_EQ(holders[1].pid, 11u);
    EXPECT_FALSE(holders[1].executable_path);
    EXPECT_FALSE(holders[1].same_user);
    EXPECT_EQ(process::describe_holders(holders), "Brevant (pid 10), unknown process (pid 11)");
}

TEST(HolderDescription, NameAndPidJoinedWithCommas) {
    const std::vector<process::ProcessInfo> holders = {{.name = "Brevant", .pid = 12},
                                                       {.name = "unknown process", .pid = 40}};
    EXPECT_EQ(process::describe_holder(holders[0]), "Brevant (pid 12)");
    EXPECT_EQ(process::describe_holders(holders), "Brevant (pid 12), unknown process (pid 40)");
    EXPECT_EQ(process::describe_holders({}), "");
}

TEST(ProcessTree, BreadthFirstAndEachPidOnce) {
    const ProcessSnapshot tree{{entry(1, 0), entry(10, 1), entry(11, 10), entry(12, 10),
                                entry(13, 11), entry(14, 12), entry(20, 1)}};
    // Children 11 and 12 come before the grandchildren 13 and 14; a depth-first walk would give
    // 10, 11, 13, 12, 14. Pid 20 is a sibling of 10 and stays out.
    EXPECT_EQ(process::collect_tree(tree, 10), (std::vector<std::uint32_t>{10, 11, 12, 13, 14}));
    // A root missing from the snapshot is still returned by itself.
    EXPECT_EQ(process::collect_tree(tree, 99), (std::vector<std::uint32_t>{99}));

    // Reused pids can make parent links circular; the walk still ends.
    const ProcessSnapshot loop{{entry(5, 7), entry(6, 5), entry(7, 6), entry(8, 8)}};
    // The walk goes 5, 6, 7 and then meets 5 again, which was already visited. Pid 8 is its own
    // parent and is likewise listed once.
    EXPECT_EQ(process::collect_tree(loop, 5), (std::vector<std::uint32_t>{5, 6, 7}));
    EXPECT_EQ(process::collect_tree(loop, 8), (std::vector<std::uint32_t>{8}));
}

TEST(ProcessGroup, LeftoversAreTheGroupsMembersOfOurUserButNeverTheHost) {
    const auto member = [](std::uint32_t pid, std::uint32_t group,
                           std::optional<std::string> user) {
        ProcessEntry e{.pid = pid, .parent_pid = 1, .system_name = "proc"};
        e.user = std::move(user);
        e.process_group = group;
        return e;
    };
    // Only 40 and 41 qualify: 42 belongs to root, 43 has no known owner, 44 is in another group,
    // and 99 is the host, which shares group 40 here.
    const ProcessSnapshot snapshot{{member(40, 40, "1000"), member(41, 40, "1000"),
                                    member(42, 40, "0"), member(43, 40, std::nullopt),
                                    member(44, 77, "1000"), member(99, 40, "1000")}};
    EXPECT_EQ(process::group_members(snapshot, 40, 99), (std::vector<std::uint32_t>{40, 41}));
    // Group 0 names no real group to clean up, so it matches nothing.
    EXPECT_TRUE(process::group_members(snapshot, 0, 99).empty());
    EXPECT_TRUE(process::group_members(snapshot, 40, 12345).empty());  // the host is unknown
}

// To POSIX kill, pid 0 means the caller's whole process group, so passing it on would hit the test
// itself. Empty output shows that the call returns before the log line.
TEST(KillTree, PidZeroAndTheHostItselfAreLeftAloneSilently) {
    testing::internal::CaptureStdout();
    process::kill_tree(0);
    process::kill_tree(static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(KillTree, AnEndedProcessStillLogsTheLine) {
    const pid_t child = ::fork();
    // _Exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be flushed twice.
    if (child == 0) std::_Exit(0);
    // A failed fork returns -1, which would turn the waitpid below into a wait for any child. Once
    // reaped, the pid no longer names this child, and that is the state kill_tree is given.
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    testing::internal::CaptureStdout();
    process::kill_tree(static_cast<std::uint32_t>(child));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find("[INFO][brevant_desktop_lib::process] [Process] Terminated process tree of pid " +
                 std::to_string(child) + "\n"),
        std::string::npos)
        << out;
}

TEST(KillTree, KillsARunningChildAndItsChild) {
    // The pipe carries the grandchild's pid up to the test, which has no other way to learn it.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::alarm(30);
            // pause returns after a handled signal, hence the loop. The alarm set before it ends
            // the process after 30 seconds if the test fails to kill it.
            for (;;) ::pause();
        }
        if (::write(report[1], &grandchild, sizeof grandchild) != sizeof grandchild) std::_Exit(1);
        ::alarm(30);
        for (;;) ::pause();
    }
    pid_t grandchild = 0;
    // Blocks until the child has written, so the grandchild exists by the time the tree is
    // collected.
    ASSERT_EQ(::read(report[0], &grandchild, sizeof grandchild),
              static_cast<ssize_t>(sizeof grandchild));
    ::close(report[0]);
    ::close(report[1]);

    testing::internal::CaptureStdout();
    process::kill_tree(static_cast<std::uint32_t>(child),
                       {.wait = std::chrono::seconds(3), .poll = std::chrono::milliseconds(10)});
    testing::internal::GetCapturedStdout();
    int status = 0;
    // The direct child stays a zombie until it is waited for here, so its status can still tell
    // SIGKILL apart from the SIGALRM of its own alarm.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The grandchild was reparented; it is gone once no signal can reach it any more.
    for (int i = 0;
         i < 300 && brevant::platform::process_running(static_cast<std::uint32_t>(grandchild));
         ++i) {
        ::usleep(10'000);
    }
    EXPECT_FALSE(brevant::platform::process_running(static_cast<std::uint32_t>(grandchild)));
}
