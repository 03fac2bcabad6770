#include "float/chain_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

namespace brevant::engine::float_wallet {

namespace {

struct Sink {
    std::string body;
    bool too_large = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->body.size() + n > kMaxNodeAnswer) {
        sink->too_large = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

}  // namespace

std::expected<std::string, std::string> node_call(const std::string& url,
                                                  const std::optional<std::string>& json_body,
                                                  std::chrono::seconds timeout,
                                                  const char* content_type) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return std::unexpected(std::string("no HTTP client"));
    Sink sink;
    char message[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Node addresses are web addresses only: never local files or other protocols.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Brevant-engine");
    if (json_body) {
        const std::string header = std::string("Content-Type: ") + content_type;
        headers.reset(curl_slist_append(nullptr, header.c_str()));
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, json_body->c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(json_body->size()));
    }
    const CURLcode rc = curl_easy_perform(curl.get());
    if (sink.too_large) return std::unexpected(std::string("answer too large"));
    if (rc != CURLE_OK)
        return std::unexpected(std::string(message[0] ? message : curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return std::unexpected(fmt::format("HTTP {}", status));
    return std::move(sink.body);
}

}  // namespace brevant::engine::float_wallet
