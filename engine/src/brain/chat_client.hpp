#pragma once
// Asks a server speaking the chat-completions HTTP API, whole or streamed. Blocking: callers run
// it off the I/O thread.
#include <atomic>
#include <boost/json/object.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brain/chat_protocol.hpp"

namespace brevant::engine::brain {

inline constexpr std::chrono::seconds kConnectTimeout{15};
// The longest a model may take over one answer.
inline constexpr std::chrono::seconds kAnswerTimeout{2100};
inline constexpr std::size_t kMaxAnswerBytes = 8u << 20;

struct ModelConnection {
    std::string base_url;  // ".../v1"; "/chat/completions" is added unless it is there
    std::string model;
    std::string api_key;  // empty: no Authorization header
};

struct ChatRequest {
    std::vector<ChatMessage> messages;
    bool stream = false;
    std::chrono::seconds total_timeout = kAnswerTimeout;
    // Ends the call when no byte arrives for this long (0: only the total time limit).
    std::chrono::seconds activity_timeout{0};
    // Called on the calling thread with each piece of a streamed answer as it arrives.
    std::function<void(std::string_view)> on_text{};
    // Set from any thread to end the call; it then fails with "brain.stopped".
    std::shared_ptr<const std::atomic<bool>> stop{};
};

// Why a call gave no answer: a stable code, the English sentence, its parameters and the HTTP
// status the engine answers with.
struct BrainFault {
    int status = 502;
    std::string code;
    std::string detail;
    boost::json::object params;
};

std::string completions_url(std::string_view base_url);

std::expected<ChatAnswer, BrainFault> ask_model(const ModelConnection& connection,
                                                const ChatRequest& request);

}  // namespace brevant::engine::brain
