#pragma once
// One running instance per user: a later launch hands its arguments and working directory to the
// running one and ends.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brevant::platform {

struct HandOver {
    std::string working_dir;
    std::vector<std::string> argv;  // the program path first
};

// The wire form of a hand-over (JSON) and back.
std::string encode_hand_over(const HandOver& h);
[[nodiscard]] std::expected<HandOver, std::string> decode_hand_over(std::string_view text);

class SingleInstance {
  public:
    // `socket_path` is the per-user rendezvous point (its folder is created private).
    explicit SingleInstance(std::filesystem::path socket_path);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Role { Primary, Secondary };

    // Becomes the primary instance, or, when one runs already, hands `hand_over` to it and
    // answers Secondary. A socket left behind by a crashed instance is replaced.
    [[nodiscard]] std::expected<Role, std::string> acquire(const HandOver& hand_over);

    // Primary only: hand-overs are delivered to `on_hand_over` on the GLib main loop.
    void listen(std::function<void(HandOver)> on_hand_over);

    static std::filesystem::path default_socket_path();

  private:
    std::filesystem::path path_;
    int listen_fd_ = -1;
    unsigned source_id_ = 0;
    std::function<void(HandOver)> on_hand_over_;
    static int on_readable(int fd, unsigned condition, void* self);
};

}  // namespace brevant::platform
