/*
 * Keeps the recent exchanges of each conversation in memory, so that a new prompt can be sent with
 * what came before. history hands out a copy, and record adds a prompt with its answer, then
 * trims. A counter raised on every record orders the conversations by use.
 */
#include "brain/conversations.hpp"

#include <algorithm>

namespace brevant::engine::brain {

namespace {

// Counts bytes, so a character outside ASCII weighs more than one.
std::size_t chars(const std::vector<ChatMessage>& messages) {
    std::size_t n = 0;
    for (const auto& m : messages) n += m.content.size();
    return n;
}

}  // namespace

std::vector<ChatMessage> Conversations::history(const std::string& key) const {
    if (key.empty()) return {};
    auto it = by_key_.find(key);
    return it == by_key_.end() ? std::vector<ChatMessage>{} : it->second.messages;
}

int Conversations::record(const std::string& key, ChatMessage prompt, ChatMessage answer) {
    if (key.empty()) return 1;
    // A known key never pushes another conversation out; only a new one at the limit does.
    if (!by_key_.contains(key) && by_key_.size() >= kMaxConversations) {
        // The conversation used longest ago makes room.
        auto oldest = std::min_element(by_key_.begin(), by_key_.end(), [](auto& a, auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        by_key_.erase(oldest);
    }
    auto& c = by_key_[key];
    c.messages.push_back(std::move(prompt));
    c.messages.push_back(std::move(answer));
    c.last_use = ++clock_;
    // Oldest exchanges go first, always a prompt with its answer.
    while (c.messages.size() > 2 && (c.messages.size() > kMaxConversationMessages ||
                                     chars(c.messages) > kMaxConversationChars))
        c.messages.erase(c.messages.begin(), c.messages.begin() + 2);
    // Counts all exchanges recorded, not those kept: the 25th returns 25 while at most 20 pairs
    // remain. The newest pair stays even if it alone exceeds the character limit.
    return ++c.turns;
}

std::size_t Conversations::clear() {
    const std::size_t n = by_key_.size();
    by_key_.clear();
    return n;
}

std::size_t Conversations::clear_prefix(const std::string& prefix) {
    return std::erase_if(by_key_,
                         [&](const auto& entry) { return entry.first.starts_with(prefix); });
}

}  // namespace brevant::engine::brain
