/*
 * Checks that a second start passes its folder and arguments to the first one over a Unix socket
 * and then steps back. HandOver is tested alone as an encode and decode round trip, then through
 * two SingleInstance objects in one process. The first must acquire before it listens, and its
 * callback arrives through the GLib default main context, so the test has to pump that context for
 * anything to be received.
 */
#include "platform/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using brevant::platform::HandOver;
using brevant::platform::SingleInstance;

namespace {

// Removes the folder but does not create it again, so acquire has to make it and set its
// permissions.
fs::path private_socket(const char* name) {
    const fs::path dir =
        fs::temp_directory_path() / ("brevant-si-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    return dir / "instance.sock";
}

// Pumps the default main context until `done` or about two seconds pass.
void pump_until(const bool& done) {
    // At most 200 rounds of 10 ms. done is a reference, so a change made by a callback during an
    // iteration is seen at once and skips the last sleep.
    for (int i = 0; i < 200 && !done; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (!done) g_usleep(10'000);
    }
}

}  // namespace

TEST(HandOverWire, RoundTripsAndRejectsGarbage) {
    const HandOver h{"/home/u", {"/usr/bin/brevant-desktop", "Ärger.brvdb", "--x"}};
    auto back = brevant::platform::decode_hand_over(brevant::platform::encode_hand_over(h));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->working_dir, h.working_dir);
    EXPECT_EQ(back->argv, h.argv);
    // Bytes that are not UTF-8 (a file name in another encoding) arrive as they were given.
    const HandOver latin1{"/home/caf\xE9", {"prog", "caf\xE9.brvdb"}};
    // Plain JSON strings must be valid UTF-8, and the lone byte E9 is not, so the encoding has to
    // carry such names without replacing or dropping bytes.
    auto bytes = brevant::platform::decode_hand_over(brevant::platform::encode_hand_over(latin1));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->working_dir, latin1.working_dir);
    EXPECT_EQ(bytes->argv, latin1.argv);

    // Valid JSON, but without the argument list.
    EXPECT_FALSE(brevant::platform::decode_hand_over("{\"cwd\":\"/\"}"));
    EXPECT_FALSE(brevant::platform::decode_hand_over("not json"));
}

TEST(SingleInstanceSocket, SecondLaunchHandsOverToTheFirst) {
    const fs::path socket = private_socket("handover");
    SingleInstance first(socket);
    ASSERT_EQ(first.acquire({"/", {"prog"}}), SingleInstance::Role::Primary);
    // The mask keeps the nine rwx bits; the result must be 0700, so other users cannot reach the
    // socket.
    EXPECT_EQ(fs::status(socket.parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);

    std::optional<HandOver> received;
    bool done = false;
    first.listen([&](HandOver h) {
        received = std::move(h);
        done = true;
    });

    // The second start gets its own thread so that this one is free to pump the main context while
    // acquire talks to the first instance.
    std::thread second_launch([&] {
        SingleInstance second(socket);
        EXPECT_EQ(second.acquire({"/work", {"prog", "a.brvdb"}}), SingleInstance::Role::Secondary);
    });
    pump_until(done);
    second_launch.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->working_dir, "/work");
    EXPECT_EQ(received->argv, (std::vector<std::string>{"prog", "a.brvdb"}));
    fs::remove_all(socket.parent_path());
}

TEST(SingleInstanceSocket, ASocketLeftByACrashedInstanceDoesNotBlockTheNextStart) {
    const fs::path socket = private_socket("stale");
    fs::create_directories(socket.parent_path());
    // A bound socket nobody listens on any more, as a crash leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    // Closing the descriptor does not unlink the path, so the file is still there and a plain bind
    // to it would fail as already in use.
    ASSERT_TRUE(fs::exists(socket));

    SingleInstance next(socket);
    EXPECT_EQ(next.acquire({"/", {"prog"}}), SingleInstance::Role::Primary);
    fs::remove_all(socket.parent_path());
}
