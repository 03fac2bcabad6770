/*
 * Feeds hand-written /proc text to the parsers, so no live process or socket is needed. Two tests
 * cover the halves of finding who holds a port: listening_inodes turns a TCP table and a port into
 * socket inodes, and socket_inode turns a descriptor link into an inode to match against them. The
 * others cover the texts that describe a process: its stat line, status file, exe link and folder
 * name. Malformed input must give an empty result, not a partly filled one.
 */
#include <gtest/gtest.h>

#include "platform/linux/proc_text.hpp"

using namespace brevant::platform::proc;

namespace {

// Rows as the kernel writes them: port 2020 is 07E4, 2021 is 07E5; state 0A listens, 01 is
// established.
constexpr std::string_view kTcp4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:07E4 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "41001 1 0000000000000000 100 0 0 10 0\n"
    "   1: 00000000:07E5 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "41002 1 0000000000000000 100 0 0 10 0\n"
    "   2: 0100007F:9C40 0100007F:07E4 01 00000000:00000000 00:00000000 00000000     0        0 "
    "41003 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0100007F:07E4 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 0 "
    "1 0000000000000000 20 4 30 10 -1\n"
    "   4: 0100007F:07E4 00000000:0000 0A garbage\n";

// The last row ends without a newline and must still be read. The wider IPv6 addresses change
// nothing about how the port after the colon is found.
constexpr std::string_view kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue "
    "rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:07E4 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000     0        0 52001 1 0000000000000000 100 0 0 10 0";

}  // namespace

TEST(ProcTcpTable, RowsAreReadFieldByField) {
    const auto row = parse_tcp_row(
        "   0: 0100007F:07E4 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 41001 "
        "1 0 100 0 0 10 0");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->local_port, 2020);
    EXPECT_EQ(row->state, kTcpListen);
    EXPECT_EQ(row->inode, 41001u);
    // In order: empty text, the header line, a local address without a port, a port that is not
    // hex, and a negative inode.
    for (std::string_view bad :
         {"", "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when",
          "   0: 0100007F 00000000:0000 0A 0:0 0:0 0 0 0 41001",
          "   0: 0100007F:ZZZZ 00000000:0000 0A 0:0 0:0 0 0 0 41001",
          "   0: 0100007F:07E4 00000000:0000 0A 0:0 0:0 0 0 0 -1"}) {
        EXPECT_FALSE(parse_tcp_row(bad)) << bad;
    }
}

TEST(ProcTcpTable, OnlyListenersOnThePortCount) {
    // Row 3 also has local port 2020 but is established, and row 4 listens there but is cut short,
    // so row 0 alone counts.
    EXPECT_EQ(listening_inodes(kTcp4, 2020), (std::vector<std::uint64_t>{41001}));
    EXPECT_EQ(listening_inodes(kTcp4, 2021), (std::vector<std::uint64_t>{41002}));
    EXPECT_EQ(listening_inodes(kTcp6, 2020), (std::vector<std::uint64_t>{52001}));
    // 9C40 is 40000, the local port of row 2, whose state is 01.
    EXPECT_TRUE(listening_inodes(kTcp4, 40000).empty());  // the established client end
    EXPECT_TRUE(listening_inodes("", 2020).empty());
}

TEST(ProcFdLinks, OnlySocketTargetsGiveAnInode) {
    EXPECT_EQ(socket_inode("socket:[41001]"), 41001u);
    for (std::string_view other :
         {"pipe:[41001]", "/dev/null", "socket:[]", "socket:[12x]", "socket:[41001"}) {
        EXPECT_FALSE(socket_inode(other)) << other;
    }
}

TEST(ProcStat, NameStateAndParentEvenWithOddNames) {
    const auto plain = parse_stat("4242 (Brevant) S 4100 4242 4100 0 -1 4194560 100 0 0 0");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "Brevant");
    EXPECT_EQ(plain->state, 'S');
    EXPECT_EQ(plain->parent_pid, 4100u);
    EXPECT_EQ(plain->process_group, 4242u);

    // The name may itself hold parentheses and spaces, so it runs from the first "(" to the last
    // ")". Stopping at the first ")" would give "a" and shift the fields behind it.
    const auto odd = parse_stat("77 (a) b (c) Z 1 77 77 0");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->name, "a) b (c");
    EXPECT_EQ(odd->state, 'Z');
    EXPECT_EQ(odd->parent_pid, 1u);

    for (std::string_view bad :
         {"", "77 Brevant S 1", "77 (Brevant)", "77 (Brevant) S", "77 (Brevant) S x"}) {
        EXPECT_FALSE(parse_stat(bad)) << bad;
    }
}

TEST(ProcStatus, RealUidIsTheFirstUidField) {
    // The Uid line lists real, effective, saved and filesystem ids. Here the real one is 1000 and
    // the others 0, so picking the wrong column shows up.
    EXPECT_EQ(parse_real_uid("Name:\tBrevant\nUid:\t1000\t0\t0\t0\nGid:\t1000\t1000\t1000\t1000\n"),
              1000u);
    EXPECT_EQ(parse_real_uid("Uid:\t0\t0\t0\t0"), 0u);
    EXPECT_FALSE(parse_real_uid("Name:\tBrevant\nGid:\t1000\n"));
    EXPECT_FALSE(parse_real_uid("Uid:\n"));
}

TEST(ProcNames, ExecutableLinksAndPidFolders) {
    // Linux appends " (deleted)" to the exe link once the running file has been unlinked, for
    // example by an update.
    EXPECT_EQ(executable_from_link("/opt/Brevant/Brevant (deleted)"), "/opt/Brevant/Brevant");
    EXPECT_EQ(executable_from_link("/opt/Brevant/Brevant"), "/opt/Brevant/Brevant");
    EXPECT_EQ(pid_from_name("4242"), 4242u);
    // 4294967296 is 2^32, one more than a 32-bit pid can hold, and must be refused rather than
    // wrap to 0.
    for (std::string_view other : {"self", "", "+1", "-1", "12a", "4294967296"}) {
        EXPECT_FALSE(pid_from_name(other)) << other;
    }
}
