/*
 * Builds the request JSON and reads the model's answers, whole or streamed, reporting malformed
 * input through return values. A whole body goes through parse_chat_answer in one step. A stream
 * goes through EventStreamReader: feed cuts bytes into lines, line gathers the data fields of one
 * event, and event parses that JSON and adds its text to the answer. After a fault, feed refuses
 * all further bytes; after the end mark it ignores them.
 */
#include "brain/chat_protocol.hpp"

#include <boost/json.hpp>

namespace brevant::engine::brain {

namespace json = boost::json;

namespace {

// The error-code form of parse keeps bad JSON from throwing. Valid JSON that is an array or a bare
// value is refused as well.
std::optional<json::object> parse_object(std::string_view text) {
    boost::system::error_code ec;
    auto value = json::parse(text, ec);
    if (ec || !value.is_object()) return std::nullopt;
    return std::move(value.as_object());
}

// The pointer leads into o and is good only while o lives.
const json::object* first_choice(const json::object& o) {
    const auto* choices = o.if_contains("choices");
    if (!choices || !choices->is_array() || choices->as_array().empty()) return nullptr;
    return choices->as_array().front().if_object();
}

// A missing field, a JSON null and a non-string all read as "", so a chunk with "finish_reason":
// null counts as having no reason yet.
std::string text_of(const json::value* v) {
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::string chat_request_body(std::string_view model, const std::vector<ChatMessage>& messages,
                              bool stream) {
    json::array list;
    for (const auto& m : messages)
        list.push_back(json::object{{"role", m.role}, {"content", m.content}});
    return json::serialize(
        json::object{{"model", model}, {"messages", std::move(list)}, {"stream", stream}});
}

std::optional<std::string> error_message(std::string_view body) {
    auto o = parse_object(body);
    if (!o) return std::nullopt;
    const auto* e = o->if_contains("error");
    if (!e) return std::nullopt;
    if (e->is_string()) return std::string(e->as_string());
    if (const auto* eo = e->if_object()) {
        auto m = text_of(eo->if_contains("message"));
        if (!m.empty()) return m;
    }
    // An error object without a usable message still counts as an error.
    return std::string("unknown error");
}

std::optional<ChatAnswer> parse_chat_answer(std::string_view body, ProtocolFault& fault) {
    auto o = parse_object(body);
    if (!o) {
        fault.message = "the answer is not JSON";
        return std::nullopt;
    }
    // Comes before the search for choices, so the server's own message is reported and not just a
    // missing answer.
    if (auto e = error_message(body)) {
        fault.message = *e;
        return std::nullopt;
    }
    const auto* choice = first_choice(*o);
    const auto* message = choice ? choice->if_contains("message") : nullptr;
    const auto* content =
        message && message->is_object() ? message->as_object().if_contains("content") : nullptr;
    if (!content || !content->is_string()) {
        fault.message = "the answer holds no message";
        return std::nullopt;
    }
    return ChatAnswer{std::string(content->as_string()),
                      text_of(choice->if_contains("finish_reason"))};
}

// Unfinished lines wait in pending_ between calls, so it doesn't matter where the network cuts the
// bytes.
bool EventStreamReader::feed(std::string_view bytes) {
    if (fault_) return false;
    for (const char c : bytes) {
        // Returns true, since false would make the caller abort a transfer that has its whole
        // answer.
        if (done_) return true;
        if (c == '\n') {
            std::string_view text(pending_);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            // text is a view of pending_, which may be cleared only after line returns.
            if (!line(text)) return false;
            pending_.clear();
            continue;
        }
        // A line of exactly max_line_ bytes passes if its line feed comes next; one more byte is a
        // fault. This bounds memory when no line break ever arrives.
        if (pending_.size() >= max_line_) {
            fault_ = ProtocolFault{"a line of the stream is too long"};
            return false;
        }
        pending_.push_back(c);
    }
    return true;
}

bool EventStreamReader::line(std::string_view text) {
    if (text.empty()) {
        // A blank line ends one event.
        if (data_.empty()) return true;
        // Moved out and cleared first, so the next event starts empty whatever becomes of this
        // one.
        std::string data = std::move(data_);
        data_.clear();
        return event(data);
    }
    if (text.front() == ':') return true;
    const auto colon = text.find(':');
    const auto field = text.substr(0, colon);
    if (field != "data") return true;
    auto value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    // Only one space belongs to the framing; a second one is part of the value.
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // Several data lines form one event: "data: a" and "data: b" give "a\nb".
    if (!data_.empty()) data_.push_back('\n');
    // Checked over the whole event, since many short lines could otherwise grow it without limit.
    if (data_.size() + value.size() > max_line_) {
        fault_ = ProtocolFault{"an event of the stream is too long"};
        return false;
    }
    data_.append(value);
    return true;
}

bool EventStreamReader::event(std::string_view data) {
    if (data == "[DONE]") {
        done_ = true;
        return true;
    }
    auto o = parse_object(data);
    if (!o) {
        fault_ = ProtocolFault{"an event of the stream is not JSON"};
        return false;
    }
    // An error can still arrive inside a stream that began with a success status.
    if (auto e = error_message(data)) {
        fault_ = ProtocolFault{*e};
        return false;
    }
    const auto* choice = first_choice(*o);
    if (!choice) return true;  // usage-only chunks carry no choices
    if (const auto* delta = choice->if_contains("delta"); delta && delta->is_object())
        answer_.content += text_of(delta->as_object().if_contains("content"));
    // Later chunks without a reason leave the earlier one in place. Deltas "Hel" and "lo" followed
    // by the reason "stop" give "Hello" with "stop".
    if (auto reason = text_of(choice->if_contains("finish_reason")); !reason.empty())
        answer_.finish_reason = std::move(reason);
    return true;
}

}  // namespace brevant::engine::brain
