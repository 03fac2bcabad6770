#pragma once
// Request signing of the exchange's private API: HMAC-SHA256 over timestamp, method, path with
// query and body, in base64; key version 2 also signs the passphrase with the secret.
#include <string>
#include <string_view>

namespace brevant::engine::exchange {

inline constexpr std::string_view kKeyVersion = "2";

std::string base64(std::string_view bytes);
std::string hmac_sha256(std::string_view key, std::string_view message);

// What the exchange signs: "{timestamp}{METHOD}{path?query}{body}".
std::string prehash(std::string_view timestamp_ms, std::string_view method,
                    std::string_view path_with_query, std::string_view body);
std::string request_signature(std::string_view secret, std::string_view timestamp_ms,
                              std::string_view method, std::string_view path_with_query,
                              std::string_view body);
std::string signed_passphrase(std::string_view secret, std::string_view passphrase);

}  // namespace brevant::engine::exchange
