#pragma once
// The request and answer that endpoint handlers see, kept free of sockets so handlers are plain
// functions.
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/jwt.hpp"

namespace brevant::engine::server {

namespace http = boost::beast::http;

struct Request {
    http::verb method = http::verb::get;
    std::string path;                           // decoded, without the query
    std::map<std::string, std::string> query;   // decoded query parameters
    std::map<std::string, std::string> params;  // values of {name} segments of the route
    std::string body;
    std::string bearer_token;            // from Authorization: Bearer, else access_token
    std::optional<auth::Claims> claims;  // set when the token was valid
};

struct Response {
    http::status status = http::status::ok;
    std::string content_type = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the body sent instead of `body`: one immutable buffer shared by every answer that
    // sends it (the web UI's files), so a thousand slow readers do not hold a thousand copies.
    std::shared_ptr<const std::string> shared_body = nullptr;
};

Response json_response(const boost::json::value& value, http::status status = http::status::ok);
Response text_response(std::string text, http::status status = http::status::ok);

// An error answer the UI shows as-is: {"title", "status", "detail"}, `detail` being the sentence.
Response problem(http::status status, std::string_view detail);

// The same answer with a stable code (such as "vault.wrong_password") and its parameters, so the
// UI can show the sentence in the user's language; `detail` stays the English sentence with the
// parameters filled in, for callers that do not know the code.
Response problem(http::status status, std::string_view detail, std::string_view code,
                 boost::json::object params = {});

// Parses a JSON object body; a failure is the 400 answer to send.
std::expected<boost::json::object, Response> parse_object_body(const Request& request);

// A text member of a request body: absent, null and "" give nullopt; another type is a 400.
std::expected<std::optional<std::string>, Response> text_member(const boost::json::object& body,
                                                                std::string_view name);
// A boolean member: absent and null give `fallback`; another type is a 400.
std::expected<bool, Response> bool_member(const boost::json::object& body, std::string_view name,
                                          bool fallback);

}  // namespace brevant::engine::server
