#pragma once
// Plain HTTP(S) calls to the chain nodes set in the settings, through libcurl. Blocking: run it
// on the pool. Answers are bounded in size and time.
#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace brevant::engine::float_wallet {

inline constexpr std::chrono::seconds kNodeTimeout{10};
inline constexpr std::size_t kMaxNodeAnswer = 1 << 20;

// The body of a 2xx answer, or why there is none (a short reason for the warning). With a body,
// the call is a POST of that text (JSON unless another content type is named).
std::expected<std::string, std::string> node_call(const std::string& url,
                                                  const std::optional<std::string>& json_body,
                                                  std::chrono::seconds timeout = kNodeTimeout,
                                                  const char* content_type = "application/json");

}  // namespace brevant::engine::float_wallet
