#pragma once
// The strategies a bot runs and the prompt each one puts to the model, assembled from the price
// history, the trading records, the engine's forecast and the recommended orders the engine
// holds. Pure.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/bots_store.hpp"
#include "bots/strategy_context.hpp"
#include "brain/chat_protocol.hpp"
#include "forecast/bars.hpp"

namespace brevant::engine::bots {

// The bars of the bot's timeframe a prompt shows the model.
inline constexpr std::size_t kPromptBars = 120;

struct Strategy {
    std::string_view key;  // "default", "python", "graph", "global"
    std::string_view label;
    std::string_view method;  // what the model is asked to read the data with
};

// The four strategies in slot order.
std::span<const Strategy> strategies();
const Strategy* find_strategy(std::string_view key);

// The hub and log key of a bot's strategy stream: "bots:{symbol}:{strategy}".
std::string stream_key(std::string_view symbol, std::string_view strategy);

// 1e-8 units as plain decimal text without trailing zeros.
std::string units_text(std::int64_t units);

struct PromptInput {
    const Bot& bot;
    const Strategy& strategy;
    std::span<const forecast::StoredBar> bars;  // oldest first
    std::span<const StoredOrder> other_orders;  // the symbol's current orders of other strategies
    const PromptContext* context = nullptr;     // positions, deals and forecast, when read
};

// The context's part of the prompt: positions, deals and the forecast.
std::string context_text(std::string_view symbol, const PromptContext& context);

std::vector<brain::ChatMessage> strategy_messages(const PromptInput& in);

}  // namespace brevant::engine::bots
