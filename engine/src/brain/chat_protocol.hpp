#pragma once
// The chat-completions wire format: the request body, the whole answer, and the server-sent event
// stream of a streamed answer. Pure: no sockets.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::brain {

struct ChatMessage {
    std::string role;  // "system", "user" or "assistant"
    std::string content;
};

std::string chat_request_body(std::string_view model, const std::vector<ChatMessage>& messages,
                              bool stream);

// What the model said, or why its answer cannot be read.
struct ChatAnswer {
    std::string content;
    std::string finish_reason;
};
struct ProtocolFault {
    std::string message;
};

// A whole (non-streamed) answer body.
std::optional<ChatAnswer> parse_chat_answer(std::string_view body, ProtocolFault& fault);
// The message of an error body ({"error": {"message": ...}} or {"error": "..."}), if it has one.
std::optional<std::string> error_message(std::string_view body);

// Reads a streamed answer as it arrives: "data: {json}" events separated by blank lines, the
// text deltas appended, "data: [DONE]" the end. Comment lines and other fields are skipped.
class EventStreamReader {
  public:
    explicit EventStreamReader(std::size_t max_line = 1 << 20) : max_line_(max_line) {}
    // Feeds the next bytes; false once the stream is unreadable (a line too long, an event that
    // is no chunk, or an error event), with `fault()` telling why.
    bool feed(std::string_view bytes);
    bool done() const { return done_; }
    const std::string& content() const { return answer_.content; }
    const ChatAnswer& answer() const { return answer_; }
    const std::optional<ProtocolFault>& fault() const { return fault_; }

  private:
    bool line(std::string_view text);
    bool event(std::string_view data);

    std::size_t max_line_;
    std::string pending_;
    std::string data_;
    ChatAnswer answer_;
    bool done_ = false;
    std::optional<ProtocolFault> fault_;
};

}  // namespace brevant::engine::brain
