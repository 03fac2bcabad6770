#pragma once
// Sends one prepared request with libcurl, for the exchange, the index sources, the chain nodes
// and the release server. Blocking: run it on the pool. HTTPS unless plain HTTP is allowed;
// certificates are always checked, and a private CA file can be named for servers signed by one.
// Answers are bounded in time and size.
#include <chrono>
#include <expected>
#include <map>
#include <string>

#include "exchange/kucoin_request.hpp"

namespace brevant::engine::exchange {

inline constexpr std::chrono::seconds kRequestTimeout{15};
inline constexpr std::chrono::seconds kConnectTimeout{5};
inline constexpr std::size_t kMaxAnswerBytes = 8 << 20;

struct HttpAnswer {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
};

struct HttpOptions {
    std::chrono::milliseconds timeout = kRequestTimeout;
    std::chrono::milliseconds connect_timeout = kConnectTimeout;
    std::string ca_file;  // empty: the system's trust store
    std::size_t max_answer_bytes = kMaxAnswerBytes;
    // Plain http:// too, for servers a user runs on their own machine or network.
    bool allow_plain_http = false;
    long max_redirects = 0;  // 0: a redirect is the answer, not followed
};

struct HttpFailure {
    enum class Kind { NoClient, TooLarge, Unreachable };
    Kind kind = Kind::Unreachable;
    std::string reason;  // a short text for the warning
};

// The answer, or why none came (the request may or may not have reached the server).
std::expected<HttpAnswer, HttpFailure> fetch(const PreparedRequest& request,
                                             const HttpOptions& options);
// The same with only the reason.
std::expected<HttpAnswer, std::string> send_request(const PreparedRequest& request,
                                                    const HttpOptions& options);

}  // namespace brevant::engine::exchange
