/*
 * Fetches a release manifest and downloads packages over HTTPS with blocking libcurl transfers.
 * fetch_release tries the endpoints in order under one shared deadline: a usable manifest or a 204
 * ends the search, while a failure or refusal is remembered for the final error and the next
 * endpoint is tried. download_package makes one transfer and collects the bytes in a sink that
 * also reports progress. Both use a fresh handle per transfer and share set_common, which hands
 * libcurl pointers to the caller's header list and error buffer, so those must live until the
 * transfer ends.
 */
#include "update/client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "base/config.hpp"

namespace brevant::update {

namespace {

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

CurlHandle new_handle() {
    static std::once_flag once;
    // Global initialisation is not thread-safe in every libcurl build, so one thread runs it while
    // others wait.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlHandle(curl_easy_init());
}

// The settings every request shares: HTTPS only (redirects too), our own agent, no signals.
void set_common(CURL* curl, const std::string& url, const HttpSettings& http, curl_slist* headers,
                char* error_buffer) {
    static const std::string agent = fmt::format("{}/{}", config::kPackageName, config::kVersion);
    // libcurl keeps its own copy of string options, unlike the header list and the error buffer
    // below.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Without this, libcurl may use SIGALRM to time out name lookups, which does not work reliably
    // in a program with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    if (!http.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, http.ca_file.c_str());
}

// The buffer holds the specific reason when libcurl wrote one. Otherwise it is still empty,
// because the callers zero it first, and the generic text for the code is used.
std::string curl_error_text(CURLcode code, const char* error_buffer) {
    if (error_buffer[0] != '\0') return error_buffer;
    return curl_easy_strerror(code);
}

// Returning anything but the received byte count would make libcurl abort the transfer.
size_t append_text(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The search resumes behind the inserted text, so a value that itself contains `from` cannot loop
// forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// State of one download, reached through libcurl's user pointer. It borrows the handle and the
// progress callback; a refused_status of 0 means no piece was refused.
struct DownloadSink {
    CURL* curl;
    const ProgressFn& progress;
    std::vector<std::uint8_t> bytes;
    long refused_status = 0;
};

// Checks the status at each piece, so an error page is not collected as package bytes. Returning 0
// makes libcurl stop with a write error, which download_package tells apart by refused_status.
size_t append_piece(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<DownloadSink*>(user);
    long status = 0;
    curl_easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        sink.refused_status = status;
        return 0;  // ends the transfer; the status is reported instead
    }
    sink.bytes.insert(sink.bytes.end(), data, data + size * count);
    curl_off_t length = -1;
    curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    // libcurl answers -1 when the server announced no length.
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    if (sink.progress) sink.progress(sink.bytes.size(), total);
    return size * count;
}

}  // namespace

std::string expand_endpoint(std::string_view endpoint, std::string_view current_version,
                            const release::Platform& platform) {
    std::string url(endpoint);
    const std::pair<std::string_view, std::string_view> values[] = {
        {"current_version", current_version},
        {"target", platform.target},
        {"arch", platform.arch},
        {"bundle_type", platform.bundle_type},
    };
    for (const auto& [name, value] : values) {
        // fmt turns each doubled brace into a single one, so for "arch" this searches for
        // "{{arch}}".
        replace_all(url, fmt::format("{{{{{}}}}}", name), value);
        // Percent-encoding may use either letter case, so the opening and closing pairs are tried
        // in all four combinations.
        for (const char* open : {"%7B%7B", "%7b%7b"}) {
            for (const char* close : {"%7D%7D", "%7d%7d"}) {
                replace_all(url, fmt::format("{}{}{}", open, name, close), value);
            }
        }
    }
    return url;
}

std::expected<std::optional<Release>, CheckError> fetch_release(const CheckRequest& request) {
    // One limit covers all endpoints: with 10 s, a first endpoint that takes 7 s leaves 3 s for
    // the second.
    const auto deadline = Clock::now() + request.limit;
    const auto timed_out = [&] {
        return std::unexpected(CheckError{CheckErrorKind::TimedOut, "the check ran out of time"});
    };
    std::vector<std::string> refusals;  // endpoints that answered with a non-success status
    std::optional<CheckError> last_failure;

    for (const auto& endpoint : request.endpoints) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Has to return before the transfer is set up, because a CURLOPT_TIMEOUT_MS of 0 means no
        // time limit.
        if (remaining.count() <= 0) return timed_out();
        const std::string url =
            expand_endpoint(endpoint, request.current_version, request.platform);

        auto curl = new_handle();
        if (!curl)
            return std::unexpected(
                CheckError{CheckErrorKind::Network, "the HTTP client could not start"});
        HeaderList headers(curl_slist_append(nullptr, "Accept: application/json"));
        char error_buffer[CURL_ERROR_SIZE] = {};
        std::string body;
        set_common(curl.get(), url, request.http, headers.get(), error_buffer);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_text);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);

        const CURLcode code = curl_easy_perform(curl.get());
        // `remaining` was rounded down to whole milliseconds, so the transfer can time out
        // slightly ahead of the deadline; within 50 ms of it, the whole check counts as timed out.
        // An earlier timeout is a failure of this endpoint alone.
        if (code == CURLE_OPERATION_TIMEDOUT &&
            Clock::now() >= deadline - std::chrono::milliseconds(50)) {
            return timed_out();
        }
        if (code != CURLE_OK) {
            last_failure = CheckError{CheckErrorKind::Network, curl_error_text(code, error_buffer)};
            continue;
        }
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        // "No update" is a full answer, so later endpoints are not asked.
        if (status == 204) return std::optional<Release>{};
        if (status < 200 || status > 299) {
            refusals.push_back(fmt::format("{} answered {}", url, status));
            continue;
        }
        auto release =
            read_manifest(body, request.platform.manifest_keys(), request.current_version);
        if (release) return *release;
        if (release.error().kind == ManifestErrorKind::NoPlatform) {
            last_failure = CheckError{CheckErrorKind::NotPublished, release.error().message};
        } else {
            last_failure = CheckError{CheckErrorKind::InvalidManifest, release.error().message};
        }
    }
    // A transport or manifest failure outranks refusals, and the latest one wins: a 404 from one
    // endpoint and a TLS failure from another are reported as the TLS failure.
    if (last_failure) return std::unexpected(*last_failure);
    std::string list;
    for (const auto& r : refusals) list += (list.empty() ? "" : "; ") + r;
    return std::unexpected(
        CheckError{CheckErrorKind::NotPublished,
                   fmt::format("no endpoint offered a release manifest: {}", list)});
}

std::expected<std::vector<std::uint8_t>, std::string> download_package(const std::string& url,
                                                                       const HttpSettings& http,
                                                                       const ProgressFn& progress) {
    auto curl = new_handle();
    if (!curl) return std::unexpected("the HTTP client could not start");
    HeaderList headers(curl_slist_append(nullptr, "Accept: application/octet-stream"));
    char error_buffer[CURL_ERROR_SIZE] = {};
    DownloadSink sink{curl.get(), progress, {}, 0};
    set_common(curl.get(), url, http, headers.get(), error_buffer);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_piece);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(curl.get());
    long status = sink.refused_status;
    // An error answer with an empty body never reaches append_piece, so its status is asked for
    // here.
    if (status == 0) curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // A 404 is reported by its status whether or not it had a body. A 200 that breaks off midway
    // skips this branch and gives libcurl's own error text.
    if (code == CURLE_OK || sink.refused_status != 0) {
        if (status < 200 || status > 299) {
            return std::unexpected(fmt::format("Download request failed with status: {}", status));
        }
        // A member is not moved implicitly on return; without the move the whole package would be
        // copied.
        if (code == CURLE_OK) return std::move(sink.bytes);
    }
    return std::unexpected(curl_error_text(code, error_buffer));
}

}  // namespace brevant::update
