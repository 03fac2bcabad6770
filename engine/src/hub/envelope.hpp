#pragma once
// The hub's one frame shape, both directions: {"Type", "From", "Message", "Key"}.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::hub {

namespace message_type {
inline constexpr int kLogLine = 0;   // engine to UI: a line appended to the stream named by Key
inline constexpr int kClearLog = 1;  // UI to engine: clear the UI log stream
inline constexpr int kSubscribeLog =
    2;  // UI to engine: subscribe; engine to UI: the whole stream text
// Engine to UI: sent on an idle connection so the UI's silence watchdog sees a live socket. No
// screen handles this type, so it only refreshes the connection's last-activity time.
inline constexpr int kHeartbeat = 99;
}  // namespace message_type

inline constexpr std::string_view kEngineSender = "Brevant";

struct Envelope {
    int type = 0;
    std::string from;
    std::string message;
    std::optional<std::string> key;
};

// Refuses anything but a JSON object with an integer Type and, when present, string (or null)
// From, Message and Key.
std::expected<Envelope, std::string> parse_envelope(std::string_view text);
std::string serialize_envelope(const Envelope& envelope);

}  // namespace brevant::engine::hub
