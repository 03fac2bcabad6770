#pragma once
// The conversations the brain keeps between prompts, per session or symbol, each bounded so a long
// session never grows without end. Pure: owned by the I/O thread.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "brain/chat_protocol.hpp"

namespace brevant::engine::brain {

inline constexpr std::size_t kMaxConversationMessages = 40;
inline constexpr std::size_t kMaxConversationChars = 200'000;
inline constexpr std::size_t kMaxConversations = 200;

class Conversations {
  public:
    // The earlier messages of `key` ("" for none: a prompt on its own).
    std::vector<ChatMessage> history(const std::string& key) const;
    // Adds one exchange; returns the number of turns the conversation now has.
    int record(const std::string& key, ChatMessage prompt, ChatMessage answer);
    // Forgets every conversation; returns how many there were.
    std::size_t clear();
    // Forgets the conversations whose key starts with `prefix`; returns how many there were.
    std::size_t clear_prefix(const std::string& prefix);
    std::size_t size() const { return by_key_.size(); }

  private:
    struct Conversation {
        std::vector<ChatMessage> messages;
        int turns = 0;
        std::size_t last_use = 0;
    };
    std::map<std::string, Conversation> by_key_;
    std::size_t clock_ = 0;
};

}  // namespace brevant::engine::brain
