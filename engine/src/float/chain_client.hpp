#pragma once
// Plain HTTP(S) calls to the chain nodes set in the settings, through libcurl. Blocking: run it
// on the pool. Answers are bounded in size and time.
#include <boost/json/value.hpp>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "float/eth_tx.hpp"

namespace brevant::engine::float_wallet {

inline constexpr std::chrono::seconds kNodeTimeout{10};
inline constexpr std::size_t kMaxNodeAnswer = 1 << 20;

// The body of a 2xx answer, or why there is none (a short reason for the warning). With a body,
// the call is a POST of that text (JSON unless another content type is named).
std::expected<std::string, std::string> node_call(const std::string& url,
                                                  const std::optional<std::string>& json_body,
                                                  std::chrono::seconds timeout = kNodeTimeout,
                                                  const char* content_type = "application/json");

// An Ethereum JSON-RPC call: its result, or the node's error message (shortened) or why there is
// none.
std::expected<boost::json::value, std::string> eth_rpc(const std::string& url,
                                                       std::string_view method,
                                                       boost::json::array params);
// A call whose result is a "0x…" quantity.
std::expected<Wei, std::string> eth_rpc_quantity(const std::string& url, std::string_view method,
                                                 boost::json::array params);
// balanceOf(owner) of an ERC-20 contract at the latest block, in the token's units.
std::expected<Wei, std::string> eth_token_balance(const std::string& url, std::string_view contract,
                                                  std::string_view owner);

// A POST to a Tron HTTP API node ("/wallet/…" under its base URL): the answer's JSON object.
// Tron nodes answer most refusals with 200 and an "Error" member, which comes back as an error.
std::expected<boost::json::object, std::string> tron_post(const std::string& base,
                                                          std::string_view path,
                                                          const boost::json::object& body);
// balanceOf(owner) of a TRC-20 contract, through triggerconstantcontract; Base58 addresses.
std::expected<Wei, std::string> tron_token_balance(const std::string& base,
                                                   std::string_view contract,
                                                   std::string_view owner);

}  // namespace brevant::engine::float_wallet
