/*
 * Accepts connections and runs one coroutine for each, which reads requests in a loop until the
 * client, an error or a refusal ends it. A request passes the size limits, then the Host, Origin
 * and address checks, and then goes either to the hub as a WebSocket or through answer() and
 * send(). answer() picks between the web UI's files and the router and knows nothing of the
 * socket; send() writes the result and tells the loop whether to go on. The connections share the
 * router, the services and one count of open connections, which accept_loop raises and each
 * connection lowers when it ends.
 */
#include "server/listener.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cctype>
#include <memory>

#include "auth/access.hpp"
#include "log/log.hpp"
#include "server/guard.hpp"
#include "server/url.hpp"

namespace brevant::engine::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using BeastRequest = http::request<http::string_body>;

namespace {

// The most one read of a request takes; the buffer has this room only while a large body is read.
constexpr std::size_t kBodyReadBytes = 64 * 1024;

// The header wins over the query, and its scheme is compared ignoring case: "BEARER abc" gives
// "abc". A header with nothing after the scheme falls through to access_token, and with neither
// the result is empty.
std::string bearer_of(const BeastRequest& req, const Target& target) {
    const std::string_view auth = req[http::field::authorization];
    constexpr std::string_view kBearer = "bearer ";
    if (auth.size() > kBearer.size() && ascii_lower(auth.substr(0, kBearer.size())) == kBearer)
        return std::string(auth.substr(kBearer.size()));
    const auto it = target.query.find("access_token");
    return it == target.query.end() ? std::string() : it->second;
}

// A CR or LF inside a name or value would end the field early and let the rest be read as further
// header lines, so response_head leaves such a field out.
bool header_safe(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

// The status line and header fields of an answer, written straight into one buffer: the one
// allocation of an answer besides its body.
std::string response_head(const Response& r, unsigned version, bool keep_alive,
                          std::size_t content_length, std::string_view allowed_origin) {
    std::string out;
    // Only an estimate: a longer head still fits, at the price of another allocation.
    out.reserve(256 + r.content_type.size());
    auto field = [&out](std::string_view name, std::string_view value) {
        out.append(name).append(": ").append(value).append("\r\n");
    };
    const auto code = static_cast<unsigned>(r.status);
    out.append(version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ")
        .append(std::to_string(code))
        .append(" ")
        .append(http::obsolete_reason(r.status))
        .append("\r\n");
    field("Server", "Brevant");
    field("Content-Type", r.content_type);
    for (const auto& [name, value] : r.headers)
        if (header_safe(name) && header_safe(value)) field(name, value);
    if (!allowed_origin.empty())
        for (const auto& [name, value] : cors_headers(allowed_origin)) field(name, value);
    // 1xx, 204 and 304 answers carry no body and no length.
    if (code >= 200 && code != 204 && code != 304)
        field("Content-Length", std::to_string(content_length));
    // HTTP/1.1 keeps a connection open unless told otherwise and HTTP/1.0 closes it, so the field
    // is written only where the answer departs from its version's default.
    if (version >= 11 && !keep_alive) field("Connection", "close");
    if (version < 11 && keep_alive) field("Connection", "keep-alive");
    out.append("\r\n");
    return out;
}

// Sends `r` (a shared body straight from its buffer); false when the connection is to end. A
// reader that takes no data for kWriteTimeout is dropped.
asio::awaitable<bool> send(beast::tcp_stream& stream, Response r, const BeastRequest& req,
                           std::string_view allowed_origin, bool keep_alive) {
    // Replaces the deadline serve_connection set for reading, which would otherwise keep running
    // against this write.
    stream.expires_after(kWriteTimeout);
    const bool keep = keep_alive && req.keep_alive();
    // The view points into r or its shared buffer. r is taken by value, so it lives in the
    // coroutine frame until the write has finished.
    const std::string_view body = r.shared_body ? std::string_view(*r.shared_body) : r.body;
    const std::string head = response_head(r, req.version(), keep, body.size(), allowed_origin);
    const auto code = static_cast<unsigned>(r.status);
    if (code >= 500)
        log::error("[Server] {} {} answered {}", std::string(req.method_string()),
                   std::string(req.target()), code);
    // A HEAD answer leaves the body out but still states its length: a file of 1000 bytes gives
    // Content-Length: 1000 and no bytes after the head.
    const bool with_body =
        req.method() != http::verb::head && code >= 200 && code != 204 && code != 304;
    // Head and body go out as two buffers of one write, so a large body is not copied behind the
    // head.
    const std::array<asio::const_buffer, 2> buffers{
        asio::buffer(head),
        with_body ? asio::buffer(body.data(), body.size()) : asio::const_buffer()};
    auto [ec, n] = co_await asio::async_write(stream, buffers, asio::as_tuple(use_awaitable));
    // A failed write arrives in ec instead of as an exception, so a client that went away simply
    // ends the loop.
    co_return !ec && keep;
}

// Everything but the socket: guards, routing, the token check, the files.
asio::awaitable<Response> answer(BeastRequest& req, const Target& target, const Router& router,
                                 Services& s, auth::AccessCache& access) {
    // Answered before routing and the token check, because a browser's preflight request carries
    // no Authorization header. The CORS fields are added later by response_head.
    if (req.method() == http::verb::options)
        co_return Response{.status = http::status::no_content,
                           .content_type = "text/plain",
                           .body = {},
                           .headers = {}};
    const bool api = target.path.starts_with("/api/") || target.path == "/api" ||
                     target.path.starts_with("/hub/");
    if (!api) {
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            co_return problem(http::status::method_not_allowed,
                              "The web UI's files are only read.");
        co_return s.site.serve(target.path);
    }
    // A HEAD request runs the GET handler, which cannot tell the difference; send() drops the body
    // afterwards.
    const auto method = req.method() == http::verb::head ? http::verb::get : req.method();
    auto match = router.find(method, target.path);
    if (!match)
        co_return match.error() == Router::Miss::MethodNotAllowed
            ? problem(http::status::method_not_allowed, "This endpoint does not take that method.")
            : problem(http::status::not_found, "There is no such endpoint.");
    Request request{.method = method,
                    .path = target.path,
                    .query = target.query,
                    .params = std::move(match->params),
                    .body = std::move(req.body()),  // the answer needs only its head
                    .bearer_token = bearer_of(req, target),
                    .claims = std::nullopt};
    // On a public endpoint claims stays empty even if the request brought a token, so a handler
    // there cannot rely on it.
    if (match->access == Access::Token) {
        auto claims = access.check(s.vaults, request.bearer_token);
        if (!claims) co_return problem(http::status::unauthorized, claims.error());
        request.claims = std::move(*claims);
    }
    try {
        // The handler pointer refers into the router's own list, so no endpoint may be added while
        // requests are served. The handler gets request by reference, which is fine because this
        // frame waits for it to finish.
        co_return co_await (*match->handler)(request);
    } catch (const std::exception& e) {
        // The exception's text goes to the log only; the client gets the general sentence below,
        // and the connection can carry on.
        log::error("[Server] {} {} failed: {}", std::string(http::to_string(method)), target.path,
                   e.what());
    }
    co_return problem(http::status::internal_server_error,
                      "The engine failed to process the request.");
}

// Called when a connection's coroutine ends; a null pointer means it ended without an exception.
void log_failure(std::exception_ptr e) {
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        log::error("[Server] Connection failed: {}", ex.what());
    }
}

// Works on the raw target because the limit is needed as soon as the header is read, before
// parse_target has run. The query is cut off first, so "/api/spending/import/commit?x=1" still
// gets the 64 MiB of its route.
std::size_t body_limit_for(std::string_view target) {
    const auto path = target.substr(0, target.find('?'));
    if (path == "/api/backtest/import/file" || path.starts_with("/api/deals/Import/"))
        return kMaxUploadBytes;
    if (path == "/api/spending/import/preview") return kMaxStatementBodyBytes;
    // A commit carries the rows of such a statement, each with its texts and marks.
    if (path == "/api/spending/import/commit") return kMaxUploadBytes;
    return kMaxBodyBytes;
}

// Owns the socket for the whole life of the connection. Leaving the loop with break leads to the
// shutdown at the end; after a hub session the function returns at once, since the stream has been
// moved away.
asio::awaitable<void> serve_connection(tcp::socket socket, const Router& router, Services& s,
                                       std::shared_ptr<std::size_t> open_connections) {
    // Lowers the count in a destructor, so it happens on each way out: a break, the return after a
    // hub session, or an exception.
    struct Leaving {
        std::shared_ptr<std::size_t> count;
        ~Leaving() { --*count; }
    } leaving{std::move(open_connections)};
    beast::tcp_stream stream(std::move(socket));
    // Kept across requests: a read can bring in the first bytes of the next request, and a fresh
    // buffer would lose them.
    beast::flat_buffer buffer;
    auth::AccessCache access;
    for (;;) {
        // A parser handles one message, and release() below empties it, so each request gets a new
        // one.
        http::request_parser<http::string_body> parser;
        parser.header_limit(kMaxHeaderBytes);
        // The parser checks a declared length against the limit while reading the header, so the
        // header is read under the largest limit and the route's own applies to the body.
        parser.body_limit(kMaxUploadBytes);
        // One deadline covers the wait for the next request, its header and its body; it is not
        // renewed in between.
        stream.expires_after(kIdleTimeout);
        auto [hec, hn] =
            co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(use_awaitable));
        boost::system::error_code ec = hec;
        if (!ec) {
            // A declared length over the route's limit is refused before the body is read: 5 MiB
            // sent to an ordinary route exceeds its 1 MiB. A chunked body declares no length, so
            // there the parser applies the limit while reading.
            const std::size_t limit = body_limit_for(parser.get().target());
            if (parser.content_length() && *parser.content_length() > limit)
                ec = http::error::body_limit;
            else
                parser.body_limit(limit);
            // A read asks for the buffer's free room (at least 512 bytes), so a buffer left the
            // size of the header would take a large body 512 bytes at a time.
            if (parser.content_length())
                buffer.reserve(std::min<std::uint64_t>(*parser.content_length(), kBodyReadBytes));
        }
        if (!ec) {
            auto [bec, bn] =
                co_await http::async_read(stream, buffer, parser, asio::as_tuple(use_awaitable));
            ec = bec;
            // Gives the room for a large body back, so an idle connection does not hold it; bytes
            // already read for the next request are kept.
            if (buffer.capacity() > kMaxHeaderBytes) buffer.shrink_to_fit();
        }
        // There is no complete request to answer here, so a stub supplies the version and
        // keep-alive flag send() asks for. The connection must close, because the unread rest of
        // the body would be taken for the next request.
        if (ec == http::error::body_limit || ec == http::error::header_limit) {
            BeastRequest stub;
            stub.version(11);
            stub.keep_alive(false);
            co_await send(stream,
                          problem(http::status::payload_too_large, "The request is too large."),
                          stub, "", false);
            break;
        }
        // Other errors, among them a client that closed and a passed deadline, end the connection
        // without an answer.
        if (ec) break;
        BeastRequest req = parser.release();

        std::string allowed_origin;
        Response refusal;
        bool refused = false;
        const std::string_view origin = req[http::field::origin];
        // The checks run in the order Host, Origin, address, and the first refusal is the one
        // sent. A verdict that is neither Refused nor Allowed leaves allowed_origin empty, so the
        // answer gets no CORS fields.
        if (!host_allowed(req[http::field::host])) {
            refused = true;
            refusal = problem(http::status::forbidden,
                              "Requests must be addressed to 127.0.0.1:2020 or localhost:2020.");
        } else if (const auto verdict = check_origin(origin, s.settings.allows_dev_origin());
                   verdict == OriginVerdict::Refused) {
            refused = true;
            refusal =
                problem(http::status::forbidden, "Requests from this origin are not accepted.");
        } else if (verdict == OriginVerdict::Allowed) {
            allowed_origin = std::string(origin);
        }
        // May be empty; it is dereferenced only further down, after the refused branch has left
        // the loop.
        const auto target = parse_target(req.target());
        if (!refused && !target) {
            refused = true;
            refusal = problem(http::status::bad_request, "The request address is malformed.");
        }
        if (refused) {
            log::warn("[Server] Refused a request: {}", refusal.status == http::status::bad_request
                                                            ? "malformed address"
                                                            : "foreign Host or Origin");
            // Sent without an allowed origin, so a browser does not let a page from another origin
            // read the refusal.
            co_await send(stream, std::move(refusal), req, "", false);
            break;
        }

        if (beast::websocket::is_upgrade(req)) {
            if (target->path != kHubPath) {
                co_await send(stream, problem(http::status::not_found, "There is no such hub."),
                              req, allowed_origin, false);
                break;
            }
            // Browsers cannot set an Authorization header on a WebSocket, so the access_token
            // query parameter that bearer_of falls back to matters here.
            auto claims = auth::check_access_token(s.vaults, bearer_of(req, *target));
            if (!claims) {
                co_await send(stream, problem(http::status::unauthorized, claims.error()), req,
                              allowed_origin, false);
                break;
            }
            // Upper-cased so that "guest" and "Guest" count as the same role. The hub gets false
            // for a guest and true for any other role.
            std::string role = claims->role;
            for (auto& ch : role)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            co_await s.hub.serve(std::move(stream), std::move(req), role != "GUEST");
            co_return;
        }

        auto answered = co_await answer(req, *target, router, s, access);
        if (!co_await send(stream, std::move(answered), req, allowed_origin, true)) break;
    }
    // Only the sending side is shut down, which tells the client that no more follows. An error is
    // ignored because the client may already be gone.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Raises the soft limit to 10,000 + 512 = 10,512 descriptors, or as far as the hard limit permits:
// a hard limit of 4096 gives 4096. Failure is not reported; accept_loop pauses when descriptors
// run out.
void allow_enough_descriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = kMaxConnections + kSpareDescriptors;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// Runs until the acceptor is closed or its wait is cancelled. The router and the services are
// passed on by reference, so they must outlive every connection and not just this loop.
asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, const Router& router, Services& s) {
    const auto executor = co_await asio::this_coro::executor;
    allow_enough_descriptors();
    // Shared because connections can outlive this loop. The number is not atomic, so the executor
    // must not run these coroutines on several threads at once.
    auto open_connections = std::make_shared<std::size_t>(0);
    bool warned = false;
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(use_awaitable));
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        if (ec) {
            // Out of descriptors and the like: wait a little rather than spin.
            log::warn("[Server] Accept failed: {}", ec.message());
            asio::steady_timer pause(executor, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::as_tuple(use_awaitable));
            continue;
        }
        if (*open_connections >= kMaxConnections) {
            // Taken from the queue and closed at once, so the queue keeps moving.
            if (!warned)
                log::warn("[Server] {} connections are open; refusing more", kMaxConnections);
            // Limits the warning to one for each stretch of refusals; the next connection that is
            // taken resets it.
            warned = true;
            boost::system::error_code ignored;
            socket.close(ignored);
            continue;
        }
        warned = false;
        // Each answer leaves in one write; nothing is gained by holding it back.
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        // Counted before the spawn, not inside the coroutine, which may start later; otherwise the
        // check above could miss connections already taken.
        ++*open_connections;
        asio::co_spawn(executor, serve_connection(std::move(socket), router, s, open_connections),
                       log_failure);
    }
}

}  // namespace brevant::engine::server
