#pragma once
// Plain HTTP(S) calls to the chain nodes set in the settings, through libcurl. Blocking: run it
// on the pool. Answers are bounded in size and time.
#include <boost/json/value.hpp>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "float/btc_tx.hpp"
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

// A node's base address as set, without trailing slashes, for paths to be added.
std::string without_trailing_slash(std::string url);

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

// What every transaction from `from` needs from the Ethereum node before it is signed.
struct EthChainState {
    Wei chain_id = 0;
    Wei nonce = 0;
    Wei balance = 0;
    Wei tip = 0;
    Wei base = 0;  // the latest block's base fee
};
std::expected<EthChainState, std::string> eth_chain_state(const std::string& url,
                                                          const std::string& from);

// What `address` can spend, from a Bitcoin node's Esplora API under `base`: its confirmed outputs
// (at most kMaxUtxos) and the fee rate to pay.
inline constexpr std::size_t kMaxUtxos = 500;
struct BtcSpendable {
    std::vector<Utxo> utxos;
    std::uint64_t rate = 0;
};
std::expected<BtcSpendable, std::string> btc_spendable(const std::string& base,
                                                       const std::string& address);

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
