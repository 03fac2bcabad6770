#include "server/listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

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

BeastResponse to_beast(Response r, const BeastRequest& req, std::string_view allowed_origin) {
    BeastResponse out{r.status, req.version()};
    out.set(http::field::server, "Brevant");
    out.set(http::field::content_type, r.content_type);
    for (auto& [name, value] : r.headers) out.set(name, value);
    if (!allowed_origin.empty())
        for (auto& [name, value] : cors_headers(allowed_origin)) out.set(name, value);
    out.keep_alive(req.keep_alive());
    out.body() = std::move(r.body);
    out.prepare_payload();
    if (req.method() == http::verb::head)
        out.body().clear();  // keeps the Content-Length of the GET
    return out;
}

// Everything but the socket: guards, routing, the token check, the files.
asio::awaitable<Response> answer(const BeastRequest& req, const Target& target,
                                 const Router& router, Services& s) {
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
        auto claims = auth::check_access_token(s.vaults, request.bearer_token);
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

asio::awaitable<void> serve_connection(tcp::socket socket, const Router& router, Services& s) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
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
            auto res = to_beast(
                problem(http::status::payload_too_large, "The request is too large."), stub, "");
            co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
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
            auto res = to_beast(std::move(refusal), req, "");
            res.keep_alive(false);
            co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
            break;
        }

        if (beast::websocket::is_upgrade(req)) {
            if (target->path != kHubPath) {
                auto res = to_beast(problem(http::status::not_found, "There is no such hub."), req,
                                    allowed_origin);
                co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
                break;
            }
            if (auto claims = auth::check_access_token(s.vaults, bearer_of(req, *target));
                !claims) {
                auto res = to_beast(problem(http::status::unauthorized, claims.error()), req,
                                    allowed_origin);
                res.keep_alive(false);
                co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
                break;
            }
            co_await s.hub.serve(std::move(stream), std::move(req));
            co_return;
        }

        auto res = to_beast(co_await answer(req, *target, router, s), req, allowed_origin);
        if (res.result_int() >= 500)
            log::error("[Server] {} {} answered {}", std::string(req.method_string()), target->path,
                       res.result_int());
        auto [write_ec, written] =
            co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
        if (write_ec || !res.keep_alive()) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, const Router& router, Services& s) {
    const auto executor = co_await asio::this_coro::executor;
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
        asio::co_spawn(executor, serve_connection(std::move(socket), router, s), log_failure);
    }
}

}  // namespace brevant::engine::server
