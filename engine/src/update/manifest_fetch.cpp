/*
 * Asks for the release manifest with one GET and returns its body, or an UpdateFault with a code,
 * an English sentence and any values the sentence uses. Failed requests are dealt with before the
 * status is looked at, because there is no answer to read until then.
 */
#include "update/manifest_fetch.hpp"

#include <fmt/format.h>

#include "exchange/exchange_http.hpp"

namespace brevant::engine::update {

std::expected<std::string, UpdateFault> fetch_manifest(const std::string& url,
                                                       std::chrono::seconds timeout) {
    using Kind = exchange::HttpFailure::Kind;
    // One timeout serves both the connection and the request, and the body is capped at
    // kMaxManifestBytes, 1 MiB.
    exchange::HttpOptions options{.timeout = timeout,
                                  .connect_timeout = timeout,
                                  .ca_file = {},
                                  .max_answer_bytes = kMaxManifestBytes,
                                  .allow_plain_http = true,
                                  .max_redirects = 5};
    auto answer =
        exchange::fetch({.method = "GET", .url = url, .headers = {}, .body = {}}, options);
    // The two kinds with their own codes must come before the general test below, which would
    // otherwise report them as unreachable.
    if (!answer && answer.error().kind == Kind::NoClient)
        return std::unexpected(UpdateFault{
            "update.no_client", "The release server could not be asked (no HTTP client).", {}});
    if (!answer && answer.error().kind == Kind::TooLarge)
        return std::unexpected(
            UpdateFault{"update.manifest_too_large", "The release manifest is too large.", {}});
    if (!answer) {
        const std::string& reason = answer.error().reason;
        return std::unexpected(
            UpdateFault{"update.unreachable",
                        fmt::format("The release server could not be reached ({}).", reason),
                        {{"reason", reason}}});
    }
    // Anything outside 200 to 299 is a fault, so the body of a 404 page is never taken for a
    // manifest.
    if (answer->status < 200 || answer->status >= 300)
        return std::unexpected(
            UpdateFault{"update.http_status",
                        fmt::format("The release server answered HTTP {}.", answer->status),
                        {{"status", answer->status}}});
    return std::move(answer->body);
}

}  // namespace brevant::engine::update
