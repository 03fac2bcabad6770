/*
 * Serves WebSocket clients with three coroutines per connection that share one Connection: serve
 * reads and dispatches frames, write_loop sends the queue, and heartbeat_loop adds periodic
 * frames. Everything that sends goes through enqueue, which stores the frame and wakes the writer,
 * so a publisher never waits for the network. Shutdown runs through the `closed` and
 * `close_requested` flags, which the loops test whenever they resume. The state has no locks and
 * relies on all callers running on the same I/O thread.
 */
#include "hub/hub.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "log/log.hpp"

namespace brevant::engine::hub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::use_awaitable;

void LogStream::append(std::string line) {
    lines_.push_back(std::move(line));
    while (lines_.size() > kMaxLines) lines_.pop_front();
}

std::string LogStream::text() const {
    std::string out;
    for (const auto& line : lines_) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// Owned jointly by the connection set and the coroutines, so it lives until the last loop has
// ended.
struct Hub::Connection {
    explicit Connection(beast::tcp_stream stream)
        : ws(std::move(stream)), wake(ws.get_executor()), heartbeat(ws.get_executor()) {}
    websocket::stream<beast::tcp_stream> ws;
    std::deque<std::string> outbox;
    asio::steady_timer wake;  // cancelled to wake the writer
    asio::steady_timer heartbeat;
    bool subscribed = false;
    bool may_write = true;
    // Asks the writer to close, so the close frame never overlaps a data write on the same stream.
    bool close_requested = false;
    // Makes enqueue drop frames and each loop stop at its next test.
    bool closed = false;
};

namespace {

constexpr std::chrono::seconds kCloseGrace{1};

std::string engine_frame(int type, std::string message, std::string key = {}) {
    return serialize_envelope(
        Envelope{type, std::string(kEngineSender), std::move(message), std::move(key)});
}

void log_spawn_failure(std::exception_ptr e) {
    // The completion handler also runs after a normal end, then with a null pointer.
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        log::error("[Hub] Connection task failed: {}", ex.what());
    }
}

}  // namespace

void Hub::enqueue(Connection& c, std::string frame) {
    if (c.closed) return;
    // A reader that cannot keep up loses its oldest frames rather than the engine its memory.
    if (c.outbox.size() >= kMaxQueuedFrames) c.outbox.pop_front();
    c.outbox.push_back(std::move(frame));
    // Wakes a writer that sleeps on an empty queue. During a write nothing waits on the timer, and
    // the writer finds the frame when it tests the queue again.
    c.wake.cancel();
}

void Hub::publish_log(const std::string& line) {
    log_stream_.append(line);
    for (const auto& c : connections_)
        if (c->subscribed) enqueue(*c, engine_frame(message_type::kLogLine, line));
}

void Hub::broadcast(int type, const std::string& message) {
    for (const auto& c : connections_) enqueue(*c, engine_frame(type, message));
}

void Hub::broadcast_keyed(int type, const std::string& key, const std::string& message) {
    // Serialised once, then copied into each subscriber's queue.
    const std::string frame =
        serialize_envelope(Envelope{type, std::string(kEngineSender), message, key});
    for (const auto& c : connections_)
        if (c->subscribed) enqueue(*c, frame);
}

// Runs to its end without suspending, registered handlers included, so a slow handler holds up
// every connection on the thread.
void Hub::handle_frame(Connection& c, std::string_view text) {
    auto envelope = parse_envelope(text);
    if (!envelope) {
        log::warn("[Hub] Malformed frame dropped ({}, {} bytes)", envelope.error(), text.size());
        return;
    }
    switch (envelope->type) {
        case message_type::kSubscribeLog:
            // Subscribing and queueing the stored text happen without a suspension between them,
            // so a new line can neither be missed nor sent twice. Subscribing again sends the
            // whole text again.
            c.subscribed = true;
            enqueue(c, engine_frame(message_type::kSubscribeLog, log_stream_.text()));
            break;
        case message_type::kClearLog:
            // The stream is shared, so this empties the replay for every later subscriber; no
            // reply is sent.
            log_stream_.clear();
            break;
        default:
            if (auto it = frame_handlers_.find(envelope->type); it != frame_handlers_.end()) {
                for (auto& frame : it->second(*envelope, c.may_write))
                    enqueue(c, engine_frame(frame.type, std::move(frame.message),
                                            envelope->key.value_or(std::string())));
                break;
            }
            log::warn("[Hub] Frame of type {} is not handled by this engine; dropped",
                      envelope->type);
            break;
    }
}

// Wraps the handler as a stream of zero or one frame. Both kinds thus share one map and one
// uniqueness rule, and a single reply also carries the request's Key.
bool Hub::on_frame(int type, FrameHandler handler) {
    return on_stream(type, [type, handler = std::move(handler)](const Envelope& e, bool may_write) {
        std::vector<Frame> frames;
        if (auto reply = handler(e, may_write)) frames.push_back({type, std::move(*reply)});
        return frames;
    });
}

bool Hub::on_stream(int type, StreamHandler handler) {
    // emplace leaves an existing entry alone and reports false, so the first handler for a type
    // stays.
    return frame_handlers_.emplace(type, std::move(handler)).second;
}

// Only sets flags and wakes the writers; each connection leaves the set later, in serve, so the
// loop here never iterates over a changing set.
void Hub::close_all() {
    ++closings_;
    for (const auto& c : connections_) {
        c->close_requested = true;
        c->wake.cancel();
    }
}

asio::awaitable<void> Hub::write_loop(std::shared_ptr<Connection> c) {
    while (!c->closed) {
        // Tested before the queue, so frames still waiting when a close is requested are not sent.
        if (c->close_requested) {
            // Set before the first suspension, so nothing more is queued while the close is under
            // way.
            c->closed = true;
            // Whether the close frame went out or not, the socket is cut after the grace.
            (void)co_await c->ws.async_close(
                websocket::close_reason(websocket::close_code::policy_error, "vault switched"),
                asio::as_tuple(use_awaitable));
            // The reader ends when the peer answers the close; one that never does is cut off.
            c->wake.expires_after(kCloseGrace);
            co_await c->wake.async_wait(asio::as_tuple(use_awaitable));
            beast::error_code ignored;
            beast::get_lowest_layer(c->ws).socket().close(ignored);
            break;
        }
        if (c->outbox.empty()) {
            // The timer serves as a condition variable: it never expires by itself, and a cancel
            // ends the wait. No suspension lies between the queue test and this wait, so no
            // wake-up is lost.
            c->wake.expires_at(asio::steady_timer::time_point::max());
            co_await c->wake.async_wait(asio::as_tuple(use_awaitable));
            continue;
        }
        // Moved out before the write suspends; enqueue may drop the front of a full queue
        // meanwhile, and the bytes being sent must outlive that.
        const std::string frame = std::move(c->outbox.front());
        c->outbox.pop_front();
        c->ws.text(true);
        auto [ec, n] =
            co_await c->ws.async_write(asio::buffer(frame), asio::as_tuple(use_awaitable));
        if (ec) c->closed = true;
    }
}

// Beats at a fixed interval whatever else is sent, until serve cancels the timer or the connection
// closes.
asio::awaitable<void> Hub::heartbeat_loop(std::shared_ptr<Connection> c) {
    while (!c->closed) {
        c->heartbeat.expires_after(heartbeat_);
        auto [ec] = co_await c->heartbeat.async_wait(asio::as_tuple(use_awaitable));
        if (ec || c->closed) break;
        enqueue(*c, engine_frame(message_type::kHeartbeat, ""));
    }
}

// Lives as long as the connection: it accepts, registers, starts the two other loops, then reads
// until an error or a close.
asio::awaitable<void> Hub::serve(beast::tcp_stream stream,
                                 beast::http::request<beast::http::string_body> request,
                                 bool may_write) {
    auto c = std::make_shared<Connection>(std::move(stream));
    c->may_write = may_write;
    // The stream's own timer is turned off because the WebSocket layer applies its own timeouts,
    // set just below.
    beast::get_lowest_layer(c->ws).expires_never();
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.keep_alive_pings = true;  // a vanished peer is noticed even on a quiet connection
    c->ws.set_option(timeouts);
    c->ws.read_message_max(kMaxFrameBytes);
    // Taken before the accept suspends: a connection is not yet in the set then, so close_all
    // cannot reach it, and a changed count reveals that it ran.
    const auto closings = closings_;
    auto [accept_ec] = co_await c->ws.async_accept(request, asio::as_tuple(use_awaitable));
    if (accept_ec) co_return;
    // The vault was switched while this connection was being accepted.
    if (closings != closings_) c->close_requested = true;

    connections_.insert(c);
    const auto executor = co_await asio::this_coro::executor;
    // Each loop gets its own shared pointer, so the Connection outlasts this coroutine if a loop
    // is still finishing.
    asio::co_spawn(executor, write_loop(c), log_spawn_failure);
    asio::co_spawn(executor, heartbeat_loop(c), log_spawn_failure);
    beast::flat_buffer buffer;
    while (!c->closed) {
        auto [ec, n] = co_await c->ws.async_read(buffer, asio::as_tuple(use_awaitable));
        if (ec == websocket::error::message_too_big) {
            log::warn("[Hub] Oversized frame; closing the connection");
            break;
        }
        if (ec) break;
        if (c->ws.got_text()) {
            handle_frame(*c, std::string_view(static_cast<const char*>(buffer.data().data()),
                                              buffer.size()));
        } else {
            log::warn("[Hub] Binary frame dropped ({} bytes)", n);
        }
        // The frame was handled as a view into this buffer, so it is emptied only afterwards;
        // otherwise the next read would append to the old frame.
        buffer.consume(buffer.size());
    }
    // The flag goes first, so the loops woken by the cancels end instead of waiting again.
    // Cancelling `wake` also cuts short the writer's grace period once the reader is done.
    c->closed = true;
    c->wake.cancel();
    c->heartbeat.cancel();
    connections_.erase(c);
}

}  // namespace brevant::engine::hub
