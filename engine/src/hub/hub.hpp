#pragma once
// The WebSocket hub "/hub/dashboard": one coroutine per connection reading frames, one writer per
// connection draining its queue, and a heartbeat. Lives on the engine's single I/O thread, so its
// state needs no locks.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hub/envelope.hpp"

namespace brevant::engine::hub {

// The engine's recent log lines, replayed to a new subscriber.
class LogStream {
  public:
    static constexpr std::size_t kMaxLines = 500;
    void append(std::string line);
    void clear() { lines_.clear(); }
    std::string text() const;  // lines joined with "\n"

  private:
    std::deque<std::string> lines_;
};

class Hub {
  public:
    static constexpr std::size_t kMaxQueuedFrames = 1000;
    static constexpr std::size_t kMaxFrameBytes = 64 * 1024;

    explicit Hub(std::chrono::milliseconds heartbeat) : heartbeat_(heartbeat) {}

    // Takes over an upgraded HTTP connection whose token was already checked; `may_write` is
    // whether that sign-in may change records (a guest only looks).
    boost::asio::awaitable<void> serve(
        boost::beast::tcp_stream stream,
        boost::beast::http::request<boost::beast::http::string_body> request,
        bool may_write = true);

    // Streams one engine log line to subscribers as type 0 and keeps it for later subscribers.
    void publish_log(const std::string& line);

    // Sends one engine frame of `type` to every open connection.
    void broadcast(int type, const std::string& message);
    // Sends one frame of `type` carrying the routing `key` to every connection subscribed to the
    // log streams.
    void broadcast_keyed(int type, const std::string& key, const std::string& message);
    // Ends every connection (a close frame, then the socket): they were opened with the token of
    // a vault that is no longer open.
    void close_all();

    std::size_t connection_count() const { return connections_.size(); }

    // An area's answer to one frame type the UI sends: the message sent back to that connection
    // alone under the same type, or nothing. A second handler for a type is refused. The flag is
    // whether the sender's sign-in may change records.
    using FrameHandler = std::function<std::optional<std::string>(const Envelope&, bool may_write)>;
    bool on_frame(int type, FrameHandler handler);

    // An area's answer to a request that streams a series: every frame goes back to that
    // connection alone, in order, each under its own type and with the request's Key, so two
    // screens asking for the same type tell their answers apart. Shares the types of `on_frame`.
    struct Frame {
        int type = 0;
        std::string message;
    };
    using StreamHandler = std::function<std::vector<Frame>(const Envelope&, bool may_write)>;
    bool on_stream(int type, StreamHandler handler);

  private:
    struct Connection;
    void handle_frame(Connection& connection, std::string_view text);
    static void enqueue(Connection& connection, std::string frame);
    boost::asio::awaitable<void> write_loop(std::shared_ptr<Connection> connection);
    boost::asio::awaitable<void> heartbeat_loop(std::shared_ptr<Connection> connection);

    std::chrono::milliseconds heartbeat_;
    std::set<std::shared_ptr<Connection>> connections_;
    std::uint64_t closings_ = 0;  // counts close_all, for connections still being accepted
    LogStream log_stream_;
    std::map<int, StreamHandler> frame_handlers_;
};

}  // namespace brevant::engine::hub
