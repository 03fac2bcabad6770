#pragma once
// What the brain endpoints read from their bodies, and the answers they give. Pure.
#include <boost/json/object.hpp>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "brain/chat_client.hpp"

namespace brevant::engine::brain {

inline constexpr std::size_t kMaxPromptChars = 200'000;

struct Prompt {
    std::string text;
    std::string conversation;  // the session or symbol it continues; "" for none
    std::string symbol_key;    // as sent; a bot's custom stream key gets the answer streamed
    std::chrono::seconds activity_timeout{0};
};

std::expected<Prompt, BrainFault> read_prompt(std::string_view body);
// The signal of a trade as one JSON object (or a JSON text holding one), compact.
std::expected<std::string, BrainFault> read_signal(std::string_view body);

// The messages that ask the model to judge `signal`.
std::vector<ChatMessage> signal_check_messages(const std::string& signal);
// A deal of the trading terminal as a JSON object, compact.
std::expected<std::string, BrainFault> read_deal(std::string_view body);
std::vector<ChatMessage> deal_check_messages(const std::string& deal);

// {"IsError", "Result", "NumTurns", "CostUsd"}; the cost of a call is not known here, so 0.
boost::json::object brain_answer(bool is_error, std::string_view result, int turns);

BrainFault not_configured();

// The conversation key of the prompts sent under `symbol_key`.
std::string symbol_conversation(std::string_view symbol_key);

}  // namespace brevant::engine::brain
