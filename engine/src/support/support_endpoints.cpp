/*
 * Answers the two support routes of an engine that has no support service behind it. The account
 * route reports itself as not configured, while the bug-report route checks its input and then
 * refuses with 503, so a caller learns of a faulty report first and nothing is passed on. Both are
 * registered with Access::Token.
 */
#include "support/support_endpoints.hpp"

#include <boost/json.hpp>

namespace brevant::engine::support {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Access;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::string_view kNoService = "No support service is configured.";
// These bounds are also written out in the two messages below and must be changed together with
// them.
constexpr std::size_t kSubjectMin = 3, kSubjectMax = 120;
constexpr std::size_t kMessageMin = 10, kMessageMax = 4000;

}  // namespace

// Registration stops at the first route the router refuses and hands that error to the caller.
// Services is not used.
std::expected<void, std::string> register_support_endpoints(server::Router& router, Services&) {
    if (auto r =
            router.add(verb::get, "/api/support/account", Access::Token,
                       [](Request&) -> awaitable<Response> {
                           co_return server::json_response(json::object{
                               {"Configured", false}, {"Email", nullptr}, {"Message", kNoService}});
                       });
        !r)
        return r;
    return router.add(
        verb::post, "/api/support/bug-report", Access::Token,
        [](Request& req) -> awaitable<Response> {
            auto body = server::parse_object_body(req);
            if (!body) co_return body.error();
            auto subject = server::text_member(*body, "subject");
            if (!subject) co_return subject.error();
            auto message = server::text_member(*body, "message");
            if (!message) co_return message.error();
            // A missing subject or message counts as empty and so fails its minimum length.
            const auto subject_len = subject->value_or("").size();
            const auto message_len = message->value_or("").size();
            if (subject_len < kSubjectMin || subject_len > kSubjectMax)
                co_return server::problem(status::bad_request,
                                          "The subject must be 3 to 120 characters long.");
            if (message_len < kMessageMin || message_len > kMessageMax)
                co_return server::problem(status::bad_request,
                                          "The message must be 10 to 4000 characters long.");
            // Even a well-formed report ends here, with a status that blames the service rather
            // than the request.
            co_return server::problem(status::service_unavailable,
                                      "No support service is configured; the report was not sent.");
        });
}

}  // namespace brevant::engine::support
