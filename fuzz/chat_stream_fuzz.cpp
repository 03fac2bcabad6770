// What an AI model server answers: a streamed answer fed in two pieces split anywhere, the same
// bytes as a whole answer and as an error body, and as an event time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brain/chat_protocol.hpp"
#include "events/event_time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = size == 0 ? 0 : data[0] % size;
    brevant::engine::brain::EventStreamReader reader(256);
    if (reader.feed(bytes.substr(0, split))) (void)reader.feed(bytes.substr(split));
    (void)reader.content();
    brevant::engine::brain::ProtocolFault why;
    (void)brevant::engine::brain::parse_chat_answer(bytes, why);
    (void)brevant::engine::brain::error_message(bytes);
    (void)brevant::engine::events::normalize_utc(bytes.substr(0, 64));
    return 0;
}
