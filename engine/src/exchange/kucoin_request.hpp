#pragma once
// Building the exchange's HTTP requests: address, query, the signed headers. Pure, so the exact
// bytes sent are tested without a network.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevant::engine::exchange {

enum class Market { Spot, Futures };
// Calls share a rate limit per market and per public or private side.
enum class Family { SpotPublic, SpotPrivate, FuturesPublic, FuturesPrivate };
inline constexpr int kFamilyCount = 4;

struct Credentials {
    std::string key;
    std::string secret;
    std::string passphrase;
    bool complete() const { return !key.empty() && !secret.empty() && !passphrase.empty(); }
};

using Query = std::vector<std::pair<std::string, std::string>>;

struct Call {
    Market market = Market::Spot;
    std::string method = "GET";
    std::string path{};  // "/api/v1/accounts"
    Query query{};
    std::string body{};  // JSON text for POST, else empty
    bool is_private = false;
    // Safe to send again when no answer came: reads and cancels, never a placement.
    bool idempotent = true;
};

struct PreparedRequest {
    std::string method;
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
};

Family family_of(const Call& call);
std::string percent_encode(std::string_view text);
std::string query_string(const Query& query);  // "a=1&b=2", empty when none
std::string path_with_query(const Call& call);

// The request to send; private calls carry the key, signature, timestamp, signed passphrase and
// key version. `base_url` has no trailing slash.
PreparedRequest prepare(const Call& call, std::string_view base_url, const Credentials& credentials,
                        long long timestamp_ms);

}  // namespace brevant::engine::exchange
