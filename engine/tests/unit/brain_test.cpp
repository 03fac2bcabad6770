/*
 * Exercises the chat side of the engine: building a request body, reading a whole answer or a
 * stream of events, keeping conversations per key, and cutting streamed text into lines.
 * EventStreamReader and LineSplitter hold state between calls, so their tests feed pieces in order
 * and look at what has gathered. Faults are compared by their message, since that is what a caller
 * gets to see. Incoming prompts and signals are read at the end, including how a prompt picks its
 * conversation key.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "brain/brain_requests.hpp"
#include "brain/chat_client.hpp"
#include "brain/chat_protocol.hpp"
#include "brain/conversations.hpp"
#include "brain/prompt_log.hpp"

namespace brevant::engine::brain {
namespace {

namespace json = boost::json;

TEST(ChatProtocol, TheRequestNamesModelMessagesAndStreaming) {
    // The body is parsed back instead of compared as text, so member order does not matter and the
    // quotes in the user's message must survive escaping.
    const auto body = json::parse(
        chat_request_body("m-1", {{"system", "be brief"}, {"user", "hi \"there\""}}, true));
    EXPECT_EQ(body.at("model"), "m-1");
    EXPECT_EQ(body.at("stream"), true);
    EXPECT_EQ(body.at("messages").as_array().size(), 2u);
    EXPECT_EQ(body.at("messages").at(1).at("content"), "hi \"there\"");
}

TEST(ChatProtocol, WholeAnswersAndErrorBodies) {
    ProtocolFault why;
    auto ok = parse_chat_answer(
        R"({"choices":[{"message":{"role":"assistant","content":"AGREE"},"finish_reason":"stop"}]})",
        why);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->content, "AGREE");
    EXPECT_EQ(ok->finish_reason, "stop");
    // A null content counts as no message, the same as an empty list of choices. An error may be
    // an object with a message or a bare string, and in both forms the provider's own words become
    // the reason.
    const std::pair<const char*, const char*> bad[] = {
        {"<html>", "the answer is not JSON"},
        {R"({"choices":[]})", "the answer holds no message"},
        {R"({"choices":[{"message":{"content":null}}]})", "the answer holds no message"},
        {R"({"error":{"message":"no such model"}})", "no such model"},
        {R"({"error":"quota"})", "quota"},
    };
    for (const auto& [body, reason] : bad) {
        EXPECT_FALSE(parse_chat_answer(body, why)) << body;
        EXPECT_EQ(why.message, reason) << body;
    }
}

// Builds one event ended by a blank line. The text is pasted in without escaping, so pass nothing
// that holds quotes, backslashes or line breaks.
std::string chunk(std::string_view text) {
    return R"(data: {"choices":[{"index":0,"delta":{"content":")" + std::string(text) +
           R"("}}]})"
           "\n\n";
}

TEST(EventStream, DeltasAreJoinedWhateverTheChunkBoundaries) {
    // Mixes in what must not disturb the text: a comment line, an event name, CRLF endings, an
    // empty delta and a usage event with no choices. Only the two content deltas may reach the
    // result.
    const std::string stream = ": ping\n\n" + chunk("Buy ") + "event: x\r\n" + chunk("gold") +
                               R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})"
                               "\r\n\r\n"
                               R"(data: {"usage":{"total_tokens":9},"choices":[]})"
                               "\n\ndata: [DONE]\n\n";
    // Byte by byte, seven at a time and all at once: lines, JSON and CRLF pairs are split at
    // different places, and the result must not change.
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, stream.size()}) {
        EventStreamReader reader;
        for (std::size_t i = 0; i < stream.size(); i += step)
            ASSERT_TRUE(reader.feed(std::string_view(stream).substr(i, step))) << step;
        EXPECT_TRUE(reader.done());
        EXPECT_EQ(reader.content(), "Buy gold");
        EXPECT_EQ(reader.answer().finish_reason, "stop");
    }
}

TEST(EventStream, UnreadableStreamsStopWithAReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"data: {not json\n\n", "an event of the stream is not JSON"},
        {"data: {\"error\":{\"message\":\"overloaded\"}}\n\n", "overloaded"},
        {"data: " + std::string(200, 'x'), "a line of the stream is too long"},
    };
    for (const auto& [text, reason] : cases) {
        // The limit of 64 leaves room for the two short events but not for the line of 200
        // letters, which has no line end and would otherwise grow the buffer without bound.
        EventStreamReader reader(64);
        EXPECT_FALSE(reader.feed(text)) << text;
        ASSERT_TRUE(reader.fault());
        EXPECT_EQ(reader.fault()->message, reason);
        // A fault is final: a well-formed event after it is refused as well.
        EXPECT_FALSE(reader.feed(chunk("more")));
    }
    // A stream that breaks off raises no fault by itself. Callers tell it from a finished one by
    // done() being false and the finish reason being empty.
    EventStreamReader cut;
    EXPECT_TRUE(cut.feed(chunk("half")));
    EXPECT_FALSE(cut.done());
    EXPECT_TRUE(cut.answer().finish_reason.empty());
}

TEST(ChatClient, TheCompletionsPathIsAddedOnce) {
    EXPECT_EQ(completions_url("http://127.0.0.1:11434/v1"),
              "http://127.0.0.1:11434/v1/chat/completions");
    EXPECT_EQ(completions_url("https://api.example.test/v1/"),
              "https://api.example.test/v1/chat/completions");
    EXPECT_EQ(completions_url("https://x.test/v1/chat/completions"),
              "https://x.test/v1/chat/completions");
}

TEST(Conversations, KeptPerKeyBoundedAndCleared) {
    Conversations c;
    // An empty key means no conversation: the exchange counts as the first, yet nothing is stored,
    // so the clear below finds two conversations and not three.
    EXPECT_EQ(c.record("", {"user", "a"}, {"assistant", "b"}), 1);
    EXPECT_TRUE(c.history("").empty());
    // The returned number keeps counting to 30 although old messages are dropped. History starting
    // at prompt 11 means 20 exchanges, or 40 messages, remain.
    for (int i = 1; i <= 30; ++i)
        EXPECT_EQ(c.record("symbol:XAUUSD", {"user", std::to_string(i)}, {"assistant", "ok"}), i);
    const auto kept = c.history("symbol:XAUUSD");
    EXPECT_EQ(kept.size(), kMaxConversationMessages);
    // The oldest exchanges went, each prompt with its answer.
    EXPECT_EQ(kept.front().role, "user");
    EXPECT_EQ(kept.front().content, "11");
    c.record("symbol:EURUSD", {"user", "x"}, {"assistant", "y"});
    EXPECT_EQ(c.clear(), 2u);
    EXPECT_TRUE(c.history("symbol:XAUUSD").empty());
}

TEST(Conversations, ABotsConversationsGoByTheirKeyPrefix) {
    Conversations c;
    for (const char* key : {"symbol:bots:XAUUSD:custom", "symbol:bots:XAU:custom",
                            "symbol:bots:EURUSD:custom", "symbol:default", "session:s1"})
        c.record(key, {"user", "a"}, {"assistant", "b"});
    // The colon at the end of the prefix closes the symbol name, so clearing one symbol cannot
    // reach another whose name merely starts the same. The count is of conversations removed,
    // hence zero the second time.
    EXPECT_EQ(c.clear_prefix("symbol:bots:XAUUSD:"), 1u);
    EXPECT_EQ(c.clear_prefix("symbol:bots:XAUUSD:"), 0u);
    EXPECT_EQ(c.clear_prefix("symbol:bots:"), 2u);
    EXPECT_EQ(c.size(), 2u);
}

TEST(PromptLog, OnlyABotsCustomStreamIsStreamed) {
    for (const char* key : {"bots:XAUUSD:custom", "bots:BTC.USD:custom"})
        EXPECT_TRUE(is_custom_stream(key)) << key;
    // The key needs exactly three parts, with a symbol in the middle and "custom" at the end. An
    // empty symbol or a fourth part is refused.
    for (const char* key :
         {"", "default", "XAUUSD", "bots::custom", "bots:XAUUSD:default", "bots:A:B:custom"})
        EXPECT_FALSE(is_custom_stream(key)) << key;
}

TEST(PromptLog, PiecesBecomeWholeLinesWhereverTheyAreCut) {
    LineSplitter s;
    EXPECT_TRUE(s.take("Gold ho").empty());
    // "Gold ho" waits for its line end and is joined with "lds". The carriage return is removed, a
    // blank line is kept as an empty string, and "de" stays behind for later.
    EXPECT_EQ(s.take("lds\r\nbuyers\n\nde"),
              (std::vector<std::string>{"Gold holds", "buyers", ""}));
    EXPECT_EQ(s.take("fend"), std::vector<std::string>{});
    // Hands over the unfinished last line and empties the buffer, so a second call gives nothing.
    EXPECT_EQ(s.rest(), "defend");
    EXPECT_EQ(s.rest(), "");
}

TEST(BrainRequests, PromptsAndSignalsAreReadOrRefused) {
    auto p = read_prompt(R"({"Prompt":"plan","SessionId":null,"SymbolKey":"XAUUSD"})");
    ASSERT_TRUE(p);
    // A null session falls back to the symbol key. When both are given the session wins, as the
    // next prompt shows.
    EXPECT_EQ(p->conversation, "symbol:XAUUSD");
    EXPECT_EQ(p->symbol_key, "XAUUSD");
    EXPECT_EQ(read_prompt(R"({"Prompt":"p","SessionId":"s1","SymbolKey":"X"})")->conversation,
              "session:s1");
    EXPECT_EQ(read_prompt(R"({"Prompt":"p","ActivityTimeoutSeconds":30})")->activity_timeout,
              std::chrono::seconds(30));
    for (const char* bad : {R"({"Prompt":"  "})", R"({})", "[]", "x"})
        EXPECT_FALSE(read_prompt(bad)) << bad;
    EXPECT_EQ(*read_signal(R"({"s":"XAUUSD","d":"B"})"), R"({"s":"XAUUSD","d":"B"})");
    // A signal may also arrive as a JSON string that contains the object, and it is then unwrapped
    // to the same plain form.
    EXPECT_EQ(*read_signal(R"("{\"s\":\"EURUSD\"}")"), R"({"s":"EURUSD"})");
    for (const char* bad : {R"({"d":"B"})", R"({"s":""})", "[1]", "nope"})
        EXPECT_EQ(read_signal(bad).error().code, "brain.signal_invalid") << bad;
}

}  // namespace
}  // namespace brevant::engine::brain
