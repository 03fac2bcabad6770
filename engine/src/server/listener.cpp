#include "server/listener.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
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
using BeastResponse = http::response<http::string_body>;

namespace {

std::string bearer_of(const BeastRequest& req, const Target& target) {
    const std::string_view auth = req[http::field::authorization];
    constexpr std::string_view kBearer = "bearer ";
    if (auth.size() > kBearer.size() && ascii_lower(auth.substr(0, kBearer.size())) == kBearer)
        return std::string(auth.substr(kBearer.size()));
    const auto it = target.query.find("access_token");
    return it == target.query.end() ? std::string() : it->second;
}

template <typename Body>
void set_head(http::response<Body>& out, const Response& r, const BeastRequest& req,
              std::string_view allowed_origin) {
    out.result(r.status);
    out.version(req.version());
    out.set(http::field::server, "Brevant");
    out.set(http::field::content_type, r.content_type);
    for (auto& [name, value] : r.headers) out.set(name, value);
    if (!allowed_origin.empty())
        for (auto& [name, value] : cors_headers(allowed_origin)) out.set(name, value);
    out.keep_alive(req.keep_alive());
}

BeastResponse to_beast(Response r, const BeastRequest& req, std::string_view allowed_origin) {
    BeastResponse out;
    set_head(out, r, req, allowed_origin);
    out.body() = std::move(r.body);
    out.prepare_payload();
    if (req.method() == http::verb::head)
        out.body().clear();  // keeps the Content-Length of the GET
    return out;
}

// Sends `r`; false when the connection is to end. A shared body is written straight from its
// buffer. A reader that takes no data for kWriteTimeout is dropped.
asio::awaitable<bool> send(beast::tcp_stream& stream, Response r, const BeastRequest& req,
                           std::string_view allowed_origin, bool keep_alive) {
    stream.expires_after(kWriteTimeout);
    if (!r.shared_body) {
        auto res = to_beast(std::move(r), req, allowed_origin);
        if (!keep_alive) res.keep_alive(false);
        if (res.result_int() >= 500)
            log::error("[Server] {} {} answered {}", std::string(req.method_string()),
                       std::string(req.target()), res.result_int());
        auto [ec, n] = co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
        co_return !ec && res.keep_alive();
    }
    const std::shared_ptr<const std::string> bytes = r.shared_body;  // alive until written
    http::response<http::span_body<const char>> res;
    set_head(res, r, req, allowed_origin);
    if (!keep_alive) res.keep_alive(false);
    if (req.method() == http::verb::head) {
        res.content_length(bytes->size());
    } else {
        res.body() = {bytes->data(), bytes->size()};
        res.prepare_payload();
    }
    auto [ec, n] = co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
    co_return !ec && res.keep_alive();
}

// Everything but the socket: guards, routing, the token check, the files.
asio::awaitable<Response> answer(const BeastRequest& req, const Target& target,
                                 const Router& router, Services& s, auth::AccessCache& access) {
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
                    .body = req.body(),
                    .bearer_token = bearer_of(req, target),
                    .claims = std::nullopt};
    if (match->access == Access::Token) {
        auto claims = access.check(s.vaults, request.bearer_token);
        if (!claims) co_return problem(http::status::unauthorized, claims.error());
        request.claims = std::move(*claims);
    }
    try {
        co_return co_await (*match->handler)(request);
    } catch (const std::exception& e) {
        log::error("[Server] {} {} failed: {}", std::string(http::to_string(method)), target.path,
                   e.what());
    }
    co_return problem(http::status::internal_server_error,
                      "The engine failed to process the request.");
}

void log_failure(std::exception_ptr e) {
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        log::error("[Server] Connection failed: {}", ex.what());
    }
}

asio::awaitable<void> serve_connection(tcp::socket socket, const Router& router, Services& s,
                                       std::shared_ptr<std::size_t> open_connections) {
    struct Leaving {
        std::shared_ptr<std::size_t> count;
        ~Leaving() { --*count; }
    } leaving{std::move(open_connections)};
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    auth::AccessCache access;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kMaxBodyBytes);
        parser.header_limit(kMaxHeaderBytes);
        stream.expires_after(kIdleTimeout);
        auto [ec, n] =
            co_await http::async_read(stream, buffer, parser, asio::as_tuple(use_awaitable));
        if (ec == http::error::body_limit || ec == http::error::header_limit) {
            BeastRequest stub;
            stub.version(11);
            stub.keep_alive(false);
            co_await send(stream,
                          problem(http::status::payload_too_large, "The request is too large."),
                          stub, "", false);
            break;
        }
        if (ec) break;
        BeastRequest req = parser.release();

        std::string allowed_origin;
        Response refusal;
        bool refused = false;
        const std::string_view origin = req[http::field::origin];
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
        const auto target = parse_target(req.target());
        if (!refused && !target) {
            refused = true;
            refusal = problem(http::status::bad_request, "The request address is malformed.");
        }
        if (refused) {
            log::warn("[Server] Refused a request: {}", refusal.status == http::status::bad_request
                                                            ? "malformed address"
                                                            : "foreign Host or Origin");
            co_await send(stream, std::move(refusal), req, "", false);
            break;
        }

        if (beast::websocket::is_upgrade(req)) {
            if (target->path != kHubPath) {
                co_await send(stream, problem(http::status::not_found, "There is no such hub."),
                              req, allowed_origin, false);
                break;
            }
            if (auto claims = auth::check_access_token(s.vaults, bearer_of(req, *target));
                !claims) {
                co_await send(stream, problem(http::status::unauthorized, claims.error()), req,
                              allowed_origin, false);
                break;
            }
            co_await s.hub.serve(std::move(stream), std::move(req));
            co_return;
        }

        auto answered = co_await answer(req, *target, router, s, access);
        if (!co_await send(stream, std::move(answered), req, allowed_origin, true)) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void allow_enough_descriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = kMaxConnections + kSpareDescriptors;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, const Router& router, Services& s) {
    const auto executor = co_await asio::this_coro::executor;
    allow_enough_descriptors();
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
            warned = true;
            boost::system::error_code ignored;
            socket.close(ignored);
            continue;
        }
        warned = false;
        ++*open_connections;
        asio::co_spawn(executor, serve_connection(std::move(socket), router, s, open_connections),
                       log_failure);
    }
}

}  // namespace brevant::engine::server
