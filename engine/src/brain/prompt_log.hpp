#pragma once
// The log of free prompts routed to a bot: the prompt and the streamed answer go out over the hub
// line by line under the bot's custom stream key, and are kept in the vault beside the
// strategies' logs so the screen reads them back. Lives on the engine's I/O thread.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "brain/chat_client.hpp"
#include "brain/line_splitter.hpp"
#include "contract/services.hpp"

namespace brevant::engine::brain {

// Whether `key` names a bot's stream of free prompts, "bots:{symbol}:custom".
bool is_custom_stream(std::string_view key);

class PromptLog {
  public:
    PromptLog(Services& s, std::string key);

    // The prompt's header and its lines.
    void begin(std::string_view prompt);
    // One streamed piece of the answer.
    void take(std::string_view piece);
    // The answer's last lines and its outcome, then the whole exchange appended to the stored
    // log of the stream, counted among the bot's calls of the day (unless the vault changed
    // meanwhile).
    void finish(const std::expected<ChatAnswer, BrainFault>& answer);

  private:
    void emit(std::string line);

    Services& s_;
    std::string key_;
    std::string started_at_;
    std::uint64_t generation_ = 0;
    std::string text_;
    std::size_t streamed_ = 0;
    LineSplitter lines_;
};

}  // namespace brevant::engine::brain
