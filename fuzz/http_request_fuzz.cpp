// Whole requests as bytes off the socket, read with the engine's parser limits, then the parts the
// engine looks at: the target, the Host and Origin headers, the bearer token.
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>

#include "server/guard.hpp"
#include "server/listener.hpp"
#include "server/url.hpp"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(brevant::engine::server::kMaxBodyBytes);
    parser.header_limit(brevant::engine::server::kMaxHeaderBytes);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(data, size), ec);
    if (ec || !parser.is_header_done()) return 0;
    const auto& req = parser.get();
    (void)brevant::engine::server::host_allowed(req[http::field::host]);
    (void)brevant::engine::server::check_origin(req[http::field::origin], false);
    (void)brevant::engine::server::parse_target(req.target());
    (void)brevant::engine::server::ascii_lower(req[http::field::authorization]);
    return 0;
}
