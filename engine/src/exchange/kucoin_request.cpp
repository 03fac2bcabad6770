/*
 * Turns a Call into a request ready to send, with URL, body and headers. The path and encoded
 * query are built once and used for both the URL and the signature, so the two cannot drift apart.
 * Private calls also get the key, signature, timestamp and passphrase headers.
 */
#include "exchange/kucoin_request.hpp"

#include <fmt/format.h>

#include "exchange/kucoin_signing.hpp"

namespace brevant::engine::exchange {

// The result picks the rate bucket in the connector, so calls of one family share a budget.
Family family_of(const Call& call) {
    if (call.market == Market::Spot)
        return call.is_private ? Family::SpotPrivate : Family::SpotPublic;
    return call.is_private ? Family::FuturesPrivate : Family::FuturesPublic;
}

// Works byte by byte, so a space becomes %20 and a two-byte UTF-8 character becomes two escapes.
std::string percent_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain)
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// Joins the encoded pairs in the order the query holds them, such as symbol=BTC-USDT&type=1hour;
// an empty query gives an empty string.
std::string query_string(const Query& query) {
    std::string out;
    for (const auto& [name, value] : query) {
        if (!out.empty()) out.push_back('&');
        out += percent_encode(name);
        out.push_back('=');
        out += percent_encode(value);
    }
    return out;
}

std::string path_with_query(const Call& call) {
    const auto q = query_string(call.query);
    return q.empty() ? call.path : call.path + "?" + q;
}

// The timestamp matters for private calls only; the connector passes 0 for the others.
PreparedRequest prepare(const Call& call, std::string_view base_url, const Credentials& credentials,
                        long long timestamp_ms) {
    PreparedRequest out;
    out.method = call.method;
    const auto target = path_with_query(call);
    out.url = std::string(base_url) + target;
    out.body = call.body;
    out.headers.emplace_back("Content-Type: application/json");
    out.headers.emplace_back("Accept: application/json");
    if (call.is_private) {
        // The signature and the timestamp header must carry the same text, so it is formatted
        // once.
        const auto ts = std::to_string(timestamp_ms);
        out.headers.push_back("KC-API-KEY: " + credentials.key);
        out.headers.push_back("KC-API-SIGN: " + request_signature(credentials.secret, ts,
                                                                  call.method, target, call.body));
        out.headers.push_back("KC-API-TIMESTAMP: " + ts);
        out.headers.push_back("KC-API-PASSPHRASE: " +
                              signed_passphrase(credentials.secret, credentials.passphrase));
        out.headers.push_back("KC-API-KEY-VERSION: " + std::string(kKeyVersion));
    }
    return out;
}

}  // namespace brevant::engine::exchange
