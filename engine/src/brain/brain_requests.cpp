/*
 * Checks the JSON bodies sent to the brain endpoints and builds the messages and answers around
 * them. A reader returns either a usable value or a fault with status 400 and a code. The text
 * from read_signal or read_deal then becomes the user message behind fixed system instructions.
 * The functions share no state, so they can be called in any order.
 */
#include "brain/brain_requests.hpp"

#include <boost/json.hpp>

namespace brevant::engine::brain {

namespace json = boost::json;

namespace {

BrainFault refuse(std::string code, std::string detail) {
    return BrainFault{400, std::move(code), std::move(detail), {}};
}

// A member of another type reads as "", just like a missing one, so callers need a single test for
// both.
std::string text_member(const json::object& o, std::string_view name) {
    const auto* v = o.if_contains(name);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

constexpr std::string_view kSignalInstructions =
    "You check trade signals for a trader. The signal is one JSON object: s is the symbol, t the "
    "current UTC time, d the direction (B buy, S sell), e the entry price, sl the stop loss, tp "
    "the take profit and v the volume in lots. Judge whether taking this trade now is sound. "
    "Begin your answer with one word, AGREE or DISAGREE, then give the reasons in at most five "
    "short sentences.";

constexpr std::string_view kDealInstructions =
    "You review trades for a trader. The deal is one JSON object as the trading terminal keeps "
    "it: its symbol, direction, volume, prices, stop loss, take profit, times and result where "
    "known. Judge whether the trade is sound. Begin your answer with one word, SOUND or UNSOUND, "
    "then give the reasons in at most five short sentences.";

}  // namespace

// Resetting the bots' conversations builds its prefix with this function too, so stored keys and
// the prefix stay in step if the format changes.
std::string symbol_conversation(std::string_view symbol_key) {
    return "symbol:" + std::string(symbol_key);
}

BrainFault not_configured() {
    return BrainFault{503,
                      "brain.not_configured",
                      "No AI model is configured: set its address and model name under "
                      "Settings, AI model.",
                      {}};
}

std::expected<Prompt, BrainFault> read_prompt(std::string_view body) {
    boost::system::error_code ec;
    auto value = json::parse(body, ec);
    if (ec || !value.is_object())
        return std::unexpected(refuse("brain.body", "The request body must be a JSON object."));
    const auto& o = value.as_object();
    Prompt p;
    p.text = text_member(o, "Prompt");
    if (p.text.find_first_not_of(" \t\r\n") == std::string::npos)
        return std::unexpected(refuse("brain.prompt_empty", "Enter a prompt."));
    // The size is in bytes, so text outside ASCII reaches the limit with fewer characters.
    if (p.text.size() > kMaxPromptChars)
        return std::unexpected(refuse("brain.prompt_long", "The prompt is too long."));
    p.conversation = text_member(o, "SessionId");
    p.symbol_key = text_member(o, "SymbolKey");
    // A session id wins over the symbol key. The prefixes keep the two apart: "X" becomes
    // "session:X" or "symbol:X". With neither, the conversation stays empty.
    if (p.conversation.empty()) {
        if (!p.symbol_key.empty()) p.conversation = symbol_conversation(p.symbol_key);
    } else {
        p.conversation = "session:" + p.conversation;
    }
    // Anything but a positive integer is ignored without a fault and leaves the timeout at 0;
    // larger values are capped at kAnswerTimeout.
    if (const auto* t = o.if_contains("ActivityTimeoutSeconds");
        t && t->is_int64() && t->as_int64() > 0)
        p.activity_timeout =
            std::chrono::seconds(std::min<std::int64_t>(t->as_int64(), kAnswerTimeout.count()));
    return p;
}

std::expected<std::string, BrainFault> read_signal(std::string_view body) {
    boost::system::error_code ec;
    auto value = json::parse(body, ec);
    // A body that is a JSON string is unwrapped once and its content parsed; a failure there sets
    // ec and is refused below.
    if (!ec && value.is_string()) value = json::parse(value.as_string(), ec);
    const auto* o = !ec ? value.if_object() : nullptr;
    if (!o || text_member(*o, "s").empty())
        return std::unexpected(refuse("brain.signal_invalid",
                                      "The signal must be a JSON object naming its symbol in s."));
    // Serializing again drops the sender's whitespace. Members other than s go to the model
    // unchecked.
    return json::serialize(*o);
}

// Unlike read_signal, this takes no JSON wrapped in a string and requires no particular field,
// just at least one.
std::expected<std::string, BrainFault> read_deal(std::string_view body) {
    boost::system::error_code ec;
    auto value = json::parse(body, ec);
    if (ec || !value.is_object() || value.as_object().empty())
        return std::unexpected(
            refuse("brain.deal_invalid", "The deal must be a JSON object with its fields."));
    return json::serialize(value);
}

std::vector<ChatMessage> deal_check_messages(const std::string& deal) {
    return {{"system", std::string(kDealInstructions)}, {"user", deal}};
}

std::vector<ChatMessage> signal_check_messages(const std::string& signal) {
    return {{"system", std::string(kSignalInstructions)}, {"user", signal}};
}

json::object brain_answer(bool is_error, std::string_view result, int turns) {
    return {{"IsError", is_error}, {"Result", result}, {"NumTurns", turns}, {"CostUsd", 0}};
}

}  // namespace brevant::engine::brain
