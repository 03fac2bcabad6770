/*
 * Builds the answers that endpoint handlers return and reads typed members out of JSON request
 * bodies. Failures travel as a finished Response in the error side of std::expected, so a handler
 * can pass the error on unchanged. A handler first turns the body into an object with
 * parse_object_body and then hands that object to the member readers.
 */
#include "server/http.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace brevant::engine::server {

Response json_response(const boost::json::value& value, http::status status) {
    return Response{.status = status,
                    .content_type = "application/json; charset=utf-8",
                    .body = boost::json::serialize(value),
                    .headers = {}};
}

Response text_response(std::string text, http::status status) {
    return Response{.status = status,
                    .content_type = "text/plain; charset=utf-8",
                    .body = std::move(text),
                    .headers = {}};
}

Response problem(http::status status, std::string_view detail) {
    boost::json::object body;
    body["title"] = std::string(http::obsolete_reason(status));
    body["status"] = static_cast<int>(status);
    body["detail"] = detail;
    auto response = json_response(body, status);
    // json_response has labelled the body as plain JSON, so the type is replaced after the call; a
    // client can tell an error body by it.
    response.content_type = "application/problem+json; charset=utf-8";
    return response;
}

Response problem(http::status status, std::string_view detail, std::string_view code,
                 boost::json::object params) {
    boost::json::object body;
    body["title"] = std::string(http::obsolete_reason(status));
    body["status"] = static_cast<int>(status);
    body["detail"] = detail;
    body["code"] = code;
    // Written even when empty, so a client that finds a code also finds a params object.
    body["params"] = std::move(params);
    auto response = json_response(body, status);
    response.content_type = "application/problem+json; charset=utf-8";
    return response;
}

std::expected<boost::json::object, Response> parse_object_body(const Request& request) {
    boost::system::error_code ec;
    auto value = boost::json::parse(request.body, ec);
    // Bad syntax and an empty body arrive through ec instead of an exception; a body such as [1]
    // parses but is refused as no object.
    if (ec || !value.is_object())
        return std::unexpected(
            problem(http::status::bad_request, "The request body must be a JSON object."));
    return std::move(value.as_object());
}

// The result has two layers: the outer error is an answer to send, while an empty inner optional
// only means that no text was given. Check the outer one first.
std::expected<std::optional<std::string>, Response> text_member(const boost::json::object& body,
                                                                std::string_view name) {
    const auto* v = body.if_contains(name);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string())
        return std::unexpected(problem(http::status::bad_request,
                                       "The field " + std::string(name) + " must be text."));
    if (v->as_string().empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(v->as_string())};
}

std::expected<bool, Response> bool_member(const boost::json::object& body, std::string_view name,
                                          bool fallback) {
    const auto* v = body.if_contains(name);
    if (!v || v->is_null()) return fallback;
    // Nothing is converted: 1 and "true" are refused like other non-boolean values.
    if (!v->is_bool())
        return std::unexpected(problem(http::status::bad_request, "The field " + std::string(name) +
                                                                      " must be true or false."));
    return v->as_bool();
}

}  // namespace brevant::engine::server
