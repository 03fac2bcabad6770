/*
 * Runs one blocking libcurl transfer and turns the outcome into an answer or a typed failure.
 * fetch creates a fresh easy handle, points both callbacks at a single Sink on its own stack, and
 * the callbacks fill that Sink while curl_easy_perform runs. The HTTP status is not judged here,
 * so a 404 or 500 comes back as an ordinary answer. send_request is the same transfer with the
 * failure kind dropped.
 */
#include "exchange/exchange_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace brevant::engine::exchange {

namespace {

struct Sink {
    HttpAnswer answer;
    std::size_t most = kMaxAnswerBytes;
    bool too_large = false;
};

// libcurl delivers the body in pieces. The limit is tested before the append, so the stored body
// never exceeds it, while a body of exactly that size still passes. Returning less than n makes
// libcurl abort the transfer, and too_large records why.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->answer.body.size() + n > sink->most) {
        sink->too_large = true;
        return 0;
    }
    sink->answer.body.append(data, n);
    return n;
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    const auto colon = line.find(':');
    // Lines without a colon, such as the blank line that ends the headers, are skipped but still
    // return n, because any other count would abort the transfer. Once the map holds 201 names,
    // later lines are ignored.
    if (colon == std::string_view::npos || sink->answer.headers.size() > 200) return n;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto value = line.substr(colon + 1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
        value.remove_prefix(1);
    // The line arrives with its CRLF, which this trim removes.
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
    // A repeated name keeps only its last value. Headers of followed redirects land in the same
    // map.
    sink->answer.headers[name] = std::string(value);
    return n;
}

}  // namespace

std::expected<HttpAnswer, HttpFailure> fetch(const PreparedRequest& request,
                                             const HttpOptions& options) {
    using Kind = HttpFailure::Kind;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return std::unexpected(HttpFailure{Kind::NoClient, "no HTTP client"});
    curl_slist* list = nullptr;
    for (const auto& h : request.headers) list = curl_slist_append(list, h.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);
    Sink sink;
    sink.most = options.max_answer_bytes;
    char message[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    // Web addresses only: never local files or other protocols, not even after a redirect.
    const char* protocols = options.allow_plain_http ? "http,https" : "https";
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // A negative limit, which libcurl itself reads as unlimited, turns following off here.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
    if (options.max_redirects > 0) curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    // This limit covers the whole transfer, connecting included. libcurl takes zero as no limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    // Keeps libcurl from using signals for its timeouts, which is not safe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A POST with an empty body still takes the body path and sends length 0. A DELETE without a
    // body is set up like a GET and only has its method name replaced.
    const bool sends_body = request.method == "POST" || !request.body.empty();
    // A plain GET or POST is libcurl's own choice; naming it would keep POST across redirects.
    if (request.method != (sends_body ? "POST" : "GET"))
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (sends_body) {
        // libcurl keeps this pointer without copying, so the request must stay unchanged until the
        // transfer ends. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collect_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Brevant-engine");
    const CURLcode rc = curl_easy_perform(c);
    // Tested before rc, because the aborted write also sets an error code and would otherwise be
    // reported as Unreachable.
    if (sink.too_large)
        return std::unexpected(HttpFailure{Kind::TooLarge, "the answer is too large"});
    if (rc != CURLE_OK)
        return std::unexpected(
            HttpFailure{Kind::Unreachable, message[0] ? message : curl_easy_strerror(rc)});
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &sink.answer.status);
    return std::move(sink.answer);
}

std::expected<HttpAnswer, std::string> send_request(const PreparedRequest& request,
                                                    const HttpOptions& options) {
    auto answer = fetch(request, options);
    if (!answer) return std::unexpected(std::move(answer.error().reason));
    return std::move(*answer);
}

}  // namespace brevant::engine::exchange
