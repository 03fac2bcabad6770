/*
 * Sends one blocking chat-completions POST through libcurl and turns the outcome into the model's
 * answer or a fault with a stable code. ask_model sets up the request and a Sink on its stack;
 * while curl_easy_perform runs, libcurl hands body bytes to collect and progress to
 * watch_activity, and both record what they saw in that Sink. Server-sent events go through the
 * Sink's reader and on to on_text, other bodies pile up in its body string. Afterwards the Sink's
 * flags are read before curl's own result, because a transfer ended by a callback comes back only
 * as a general abort or write error.
 */
#include "brain/chat_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>

namespace brevant::engine::brain {

namespace {

// State shared by the two curl callbacks and ask_model. It holds plain pointers to the handle and
// the request, so it must not outlive the call that filled them in.
struct Sink {
    CURL* curl = nullptr;
    bool stream = false;
    bool too_large = false;
    std::size_t received = 0;
    std::optional<bool> success_status;  // known on the first bytes
    bool event_stream = false;           // the answer came as server-sent events
    std::string body;                    // the whole answer, or an error body
    EventStreamReader reader;
    // The activity limit: when bytes last moved, and whether the limit ended the call.
    std::chrono::seconds activity{0};
    // No byte sum equals -1, so the first progress report counts as movement and restarts the
    // silence clock.
    curl_off_t moved = -1;
    std::chrono::steady_clock::time_point last_move = std::chrono::steady_clock::now();
    bool silent = false;
    const ChatRequest* request = nullptr;
    bool stopped = false;
    std::size_t told = 0;  // characters of the streamed answer already handed to on_text
};

// A non-zero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK; the flag set just
// before tells ask_model which reason it was.
int watch_activity(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                   curl_off_t ulnow) {
    (void)dltotal;
    (void)ultotal;
    auto* sink = static_cast<Sink*>(user);
    // Checked before the activity limit, so a stop also works when that limit is 0.
    if (sink->request->stop && sink->request->stop->load()) {
        sink->stopped = true;
        return 1;
    }
    if (sink->activity.count() == 0) return 0;
    const auto now = std::chrono::steady_clock::now();
    // Uploaded and downloaded bytes both count, so sending a long prompt is not taken for silence.
    // With a limit of 30 s and the last byte seen at 10 s, the first report at or after 40 s ends
    // the call.
    if (dlnow + ulnow != sink->moved) {
        sink->moved = dlnow + ulnow;
        sink->last_move = now;
        return 0;
    }
    if (now - sink->last_move >= sink->activity) {
        sink->silent = true;
        return 1;
    }
    return 0;
}

// Returning anything but n makes curl fail with CURLE_WRITE_ERROR, which is how this function ends
// a transfer. Pieces can be cut anywhere, even inside a line or a character.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    sink->received += n;
    // Counts the raw bytes of the body, event framing included. 8u << 20 is 8388608 bytes: an
    // answer of exactly that size passes, one byte more ends the call.
    if (sink->received > kMaxAnswerBytes) {
        sink->too_large = true;
        return 0;
    }
    // The headers are complete once body bytes arrive, so status and type are read once here and
    // hold for the rest of the body. An answer with no body never gets here and leaves both at
    // their defaults.
    if (!sink->success_status) {
        long status = 0;
        curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
        sink->success_status = status >= 200 && status < 300;
        const char* type = nullptr;
        curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_TYPE, &type);
        // Only the start is compared, since parameters such as a charset may follow the type. The
        // pointer stays null when the server sent no Content-Type.
        sink->event_stream = type && std::string_view(type).starts_with("text/event-stream");
    }
    // A refused streamed request still answers with one JSON error body, and a server that does
    // not stream answers whole.
    if (sink->stream && *sink->success_status && sink->event_stream) {
        // The reason stays in the reader, where ask_model picks it up after the write error.
        if (!sink->reader.feed(std::string_view(data, n))) return 0;
        const std::string& content = sink->reader.content();
        // Content only grows, so told marks where the new text starts: with 5 characters told and
        // "Hello world" now held, on_text gets " world". A piece that adds no text makes no call.
        // The view points into the reader's string, which later pieces may move, so on_text must
        // copy what it wants to keep.
        if (sink->request->on_text && content.size() > sink->told) {
            sink->request->on_text(std::string_view(content).substr(sink->told));
            sink->told = content.size();
        }
        return n;
    }
    sink->body.append(data, n);
    return n;
}

BrainFault fault(int status, std::string code, std::string detail,
                 boost::json::object params = {}) {
    return BrainFault{status, std::move(code), std::move(detail), std::move(params)};
}

BrainFault unreadable(const std::string& reason) {
    return fault(502, "brain.bad_answer",
                 fmt::format("The AI model's answer could not be read ({}).", reason),
                 {{"reason", reason}});
}

}  // namespace

// Trailing slashes go first, so ".../v1" and ".../v1//" both become ".../v1/chat/completions", and
// an address that already ends in that path is not given it twice.
std::string completions_url(std::string_view base_url) {
    std::string url(base_url);
    while (!url.empty() && url.back() == '/') url.pop_back();
    constexpr std::string_view kPath = "/chat/completions";
    if (!url.ends_with(kPath)) url += kPath;
    return url;
}

std::expected<ChatAnswer, BrainFault> ask_model(const ModelConnection& connection,
                                                const ChatRequest& request) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return std::unexpected(
            fault(500, "brain.no_client", "The AI model could not be asked (no HTTP client)."));
    const std::string url = completions_url(connection.base_url);
    const std::string body = chat_request_body(connection.model, request.messages, request.stream);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    auto add_header = [&](const std::string& h) {
        // Appending returns the head of the list, usually the same pointer. Ownership is released
        // first because a reset that still held the old head would free the list it was just
        // given.
        headers.reset(curl_slist_append(headers.release(), h.c_str()));
    };
    add_header("Content-Type: application/json");
    add_header(request.stream ? "Accept: text/event-stream" : "Accept: application/json");
    if (!connection.api_key.empty()) add_header("Authorization: Bearer " + connection.api_key);

    Sink sink;
    sink.curl = curl.get();
    sink.stream = request.stream;
    sink.request = &request;
    char message[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // The key goes only where the settings say; a redirect is an error, not a new destination.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // Curl keeps only the pointer and does not copy the text, so body has to live until the
    // transfer is over; the same goes for the header list.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kConnectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout.count()));
    // Curl calls the progress function only when NOPROGRESS is 0, so without this block neither
    // the stop flag nor the activity limit would have any effect.
    if (request.activity_timeout.count() > 0 || request.stop) {
        sink.activity = request.activity_timeout;
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &watch_activity);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    // Keeps curl from using signals for its timeouts, which matters in a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Brevant-engine");
    const CURLcode rc = curl_easy_perform(c);

    if (sink.stopped)
        return std::unexpected(fault(409, "brain.stopped", "The AI model call was stopped."));
    if (sink.too_large)
        return std::unexpected(
            fault(502, "brain.too_large", "The AI model's answer is too large."));
    // The silent flag separates an activity abort from the time limit and picks the number of
    // seconds the fault reports.
    if (rc == CURLE_OPERATION_TIMEDOUT || (rc == CURLE_ABORTED_BY_CALLBACK && sink.silent)) {
        const auto limit = sink.silent ? request.activity_timeout : request.total_timeout;
        return std::unexpected(
            fault(504, "brain.timeout",
                  fmt::format("The AI model did not answer within {} s.", limit.count()),
                  {{"seconds", static_cast<std::int64_t>(limit.count())}}));
    }
    if (rc == CURLE_WRITE_ERROR && sink.reader.fault())
        return std::unexpected(unreadable(sink.reader.fault()->message));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A streamed success whose connection broke is let through, because the events received may
    // already hold the complete answer. The end check below decides that, or the JSON parse if the
    // server answered whole.
    if (rc != CURLE_OK && !(request.stream && status >= 200 && status < 300 &&
                            (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR))) {
        const std::string reason = message[0] ? message : curl_easy_strerror(rc);
        return std::unexpected(fault(502, "brain.unreachable",
                                     fmt::format("The AI model could not be reached ({}).", reason),
                                     {{"reason", reason}}));
    }
    // Redirects end up here too, since they are not followed. A 401 with the body {"error": "bad
    // key"} reads "The AI model answered HTTP 401: bad key".
    if (status < 200 || status >= 300) {
        const std::string said = error_message(sink.body).value_or("no reason given");
        return std::unexpected(
            fault(502, "brain.http_status",
                  fmt::format("The AI model answered HTTP {}: {}", status, said),
                  {{"status", static_cast<std::int64_t>(status)}, {"message", said}}));
    }
    // Asks how the server answered, not just what was requested: only an event stream went through
    // the reader, anything else is in sink.body.
    if (request.stream && sink.event_stream) {
        // Without the end mark or a finish reason the answer may be missing its end.
        if (!sink.reader.done() && sink.reader.answer().finish_reason.empty())
            return std::unexpected(fault(502, "brain.stream_cut",
                                         "The AI model's answer stream ended before it was "
                                         "complete."));
        return sink.reader.answer();
    }
    // Also takes a streamed request that was answered whole; on_text was never called for it.
    ProtocolFault why;
    auto answer = parse_chat_answer(sink.body, why);
    if (!answer) return std::unexpected(unreadable(why.message));
    return *answer;
}

}  // namespace brevant::engine::brain
