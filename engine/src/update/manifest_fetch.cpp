#include "update/manifest_fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

namespace brevant::engine::update {

namespace {

struct Sink {
    std::string body;
    bool too_large = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->body.size() + n > kMaxManifestBytes) {
        sink->too_large = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

}  // namespace

std::expected<std::string, UpdateFault> fetch_manifest(const std::string& url,
                                                       std::chrono::seconds timeout) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return std::unexpected(UpdateFault{
            "update.no_client", "The release server could not be asked (no HTTP client).", {}});
    Sink sink;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Only web addresses: a manifest address never reads local files or other protocols.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Brevant-engine");
    const CURLcode rc = curl_easy_perform(curl.get());
    if (sink.too_large)
        return std::unexpected(
            UpdateFault{"update.manifest_too_large", "The release manifest is too large.", {}});
    if (rc != CURLE_OK) {
        const std::string reason = message[0] ? message : curl_easy_strerror(rc);
        return std::unexpected(
            UpdateFault{"update.unreachable",
                        fmt::format("The release server could not be reached ({}).", reason),
                        {{"reason", reason}}});
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300)
        return std::unexpected(
            UpdateFault{"update.http_status",
                        fmt::format("The release server answered HTTP {}.", status),
                        {{"status", status}}});
    return std::move(sink.body);
}

}  // namespace brevant::engine::update
