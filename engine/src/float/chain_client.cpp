/*
 * Talks to the blockchain nodes over HTTP and turns their answers into typed values or a short
 * reason for failure. Requests pass through node_call, which handles transport and status; eth_rpc
 * and tron_post add the JSON envelope and error form of their chain, and the functions for
 * balances, Ethereum state and spendable bitcoin build on these. A composite read makes its calls
 * one after another and stops at the first failure, so the caller gets a complete result or an
 * error.
 */
#include "float/chain_client.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>

#include "exchange/exchange_http.hpp"
#include "float/encoding.hpp"
#include "float/token.hpp"
#include "float/withdrawal.hpp"

namespace brevant::engine::float_wallet {

// A body makes the request a POST with the given content type; without one it is a GET. The
// timeout bounds the connection attempt as well as the request.
std::expected<std::string, std::string> node_call(const std::string& url,
                                                  const std::optional<std::string>& json_body,
                                                  std::chrono::seconds timeout,
                                                  const char* content_type) {
    exchange::PreparedRequest request{
        .method = json_body ? "POST" : "GET", .url = url, .headers = {}, .body = {}};
    if (json_body) {
        request.headers.push_back(std::string("Content-Type: ") + content_type);
        request.body = *json_body;
    }
    // Nodes a user runs themselves often answer on plain http.
    exchange::HttpOptions options{.timeout = timeout,
                                  .connect_timeout = timeout,
                                  .ca_file = {},
                                  .max_answer_bytes = kMaxNodeAnswer,
                                  .allow_plain_http = true,
                                  .max_redirects = 3};
    auto answer = exchange::fetch(request, options);
    // An oversized answer gets a fixed phrase, while other failures keep the reason given by the
    // HTTP layer.
    if (!answer)
        return std::unexpected(answer.error().kind == exchange::HttpFailure::Kind::TooLarge
                                   ? std::string("answer too large")
                                   : std::move(answer.error().reason));
    // The body of a refused request is dropped, so the error members that eth_rpc and tron_post
    // look for are read from answers with a 2xx status.
    if (answer->status < 200 || answer->status >= 300)
        return std::unexpected(fmt::format("HTTP {}", answer->status));
    return std::move(answer->body);
}

namespace json = boost::json;

std::string without_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::expected<json::value, std::string> eth_rpc(const std::string& url, std::string_view method,
                                                json::array params) {
    const auto request = json::serialize(json::object{
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", std::move(params)}});
    // One request is sent per call and its answer comes back on the same exchange, so the fixed id
    // needs no matching.
    auto body = node_call(url, request);
    if (!body) return std::unexpected(body.error());
    boost::system::error_code ec;
    auto v = json::parse(*body, ec);
    if (ec || !v.is_object()) return std::unexpected(std::string("the answer is not JSON"));
    // The error is looked at before the result, and a null error counts as none because some nodes
    // send that member along with a good result.
    if (const auto* error = v.as_object().if_contains("error"); error && !error->is_null()) {
        const auto* message =
            error->is_object() ? error->as_object().if_contains("message") : nullptr;
        // The node's own message is kept for the caller but cut to 200 bytes, so a long one cannot
        // flood what is shown.
        return std::unexpected(message && message->is_string()
                                   ? std::string(message->as_string()).substr(0, 200)
                                   : std::string("an error"));
    }
    // Only a missing result fails here. A null result is passed on, and callers must check the
    // type they expect.
    const auto* result = v.as_object().if_contains("result");
    if (!result) return std::unexpected(std::string("the answer has no result"));
    return *result;
}

std::expected<Wei, std::string> eth_rpc_quantity(const std::string& url, std::string_view method,
                                                 json::array params) {
    auto v = eth_rpc(url, method, std::move(params));
    if (!v) return std::unexpected(v.error());
    // Quantities come as hexadecimal strings, so a plain JSON number is refused, and the message
    // names the method that gave it.
    auto q = v->is_string() ? parse_quantity(v->as_string()) : std::nullopt;
    if (!q) return std::unexpected(fmt::format("{} answered no number", method));
    return *q;
}

std::expected<Wei, std::string> eth_token_balance(const std::string& url, std::string_view contract,
                                                  std::string_view owner) {
    // The owner is decoded before the request is made, so a malformed address costs no call to the
    // node.
    auto who = address_bytes(Chain::Eth, owner);
    if (!who) return std::unexpected(std::string("not an Ethereum address"));
    auto v =
        eth_rpc(url, "eth_call",
                {json::object{{"to", contract}, {"data", "0x" + to_hex(token_balance_call(*who))}},
                 json::value("latest")});
    if (!v) return std::unexpected(v.error());
    auto units = v->is_string() ? abi_uint_word(v->as_string()) : std::nullopt;
    if (!units) return std::unexpected(std::string("balanceOf answered no number"));
    return *units;
}

// Gathers what an Ethereum transfer needs to be built. The values come from separate calls, so a
// new block may arrive between them and they need not describe the same moment.
std::expected<EthChainState, std::string> eth_chain_state(const std::string& url,
                                                          const std::string& from) {
    auto chain_id = eth_rpc_quantity(url, "eth_chainId", {});
    if (!chain_id) return std::unexpected(chain_id.error());
    // Asking for "pending" also counts transactions still waiting at the node, so a second
    // transfer gets the next nonce instead of reusing one. The balance below is taken from the
    // latest block.
    auto nonce = eth_rpc_quantity(url, "eth_getTransactionCount",
                                  {json::value(from), json::value("pending")});
    if (!nonce) return std::unexpected(nonce.error());
    auto balance =
        eth_rpc_quantity(url, "eth_getBalance", {json::value(from), json::value("latest")});
    if (!balance) return std::unexpected(balance.error());
    auto tip = eth_rpc_quantity(url, "eth_maxPriorityFeePerGas", {});
    if (!tip) return std::unexpected(tip.error());
    // The false asks for transaction hashes instead of full transactions, which keeps the answer
    // small; just the base fee is read from it.
    auto block = eth_rpc(url, "eth_getBlockByNumber", {json::value("latest"), json::value(false)});
    if (!block) return std::unexpected(block.error());
    // A null block and one without baseFeePerGas both leave this pointer null and end in the base
    // fee error below.
    const auto* base_fee =
        block->is_object() ? block->as_object().if_contains("baseFeePerGas") : nullptr;
    auto base =
        base_fee && base_fee->is_string() ? parse_quantity(base_fee->as_string()) : std::nullopt;
    if (!base) return std::unexpected(std::string("no base fee in the latest block"));
    // Caps both numbers at 32 bits, so an absurd answer is refused before it can reach a
    // transaction.
    if (*chain_id > 0xffffffffULL || *nonce > 0xffffffffULL)
        return std::unexpected(std::string("implausible chain id or nonce"));
    return EthChainState{*chain_id, *nonce, *balance, *tip, *base};
}

std::expected<BtcSpendable, std::string> btc_spendable(const std::string& base,
                                                       const std::string& address) {
    // Passing nullopt as the body makes this a GET, as with the fee estimates below.
    auto listed = node_call(base + "/address/" + address + "/utxo", std::nullopt);
    if (!listed) return std::unexpected(listed.error());
    // The list is capped at kMaxUtxos entries and holds confirmed outputs alone. An empty list is
    // no error here; plan_btc_send is where it becomes one.
    auto utxos = esplora_confirmed_utxos(*listed, kMaxUtxos);
    if (!utxos) return std::unexpected(utxos.error());
    // Without a rate no fee can be worked out, so a failure here discards the outputs already
    // read.
    auto estimates = node_call(base + "/fee-estimates", std::nullopt);
    if (!estimates) return std::unexpected(estimates.error());
    auto rate = esplora_fee_rate(*estimates);
    if (!rate) return std::unexpected(rate.error());
    return BtcSpendable{std::move(*utxos), *rate};
}

std::expected<json::object, std::string> tron_post(const std::string& base, std::string_view path,
                                                   const json::object& body) {
    // The trailing slash is removed here, so callers may pass the base address with or without it
    // as long as the path starts with one.
    auto answer =
        node_call(without_trailing_slash(base) + std::string(path), json::serialize(body));
    if (!answer) return std::unexpected(answer.error());
    boost::system::error_code ec;
    auto v = json::parse(*answer, ec);
    if (ec || !v.is_object()) return std::unexpected(std::string("the answer is not JSON"));
    // Tron nodes can report a failure in an "Error" member of an otherwise successful answer. It
    // is cut to 200 bytes, as in eth_rpc.
    if (const auto* error = v.as_object().if_contains("Error"); error && error->is_string())
        return std::unexpected(std::string(error->as_string()).substr(0, 200));
    return std::move(v.as_object());
}

std::expected<Wei, std::string> tron_token_balance(const std::string& base,
                                                   std::string_view contract,
                                                   std::string_view owner) {
    auto who = address_bytes(Chain::Tron, owner);
    if (!who) return std::unexpected(std::string("not a Tron address"));
    // The same call data as on Ethereum: a 4-byte function selector followed by the owner's
    // address as a 32-byte word.
    const auto call = token_balance_call(*who);
    // The node derives the selector from the function_selector text, so the first 4 bytes are cut
    // off and just the argument is sent as the parameter.
    auto v = tron_post(base, "/wallet/triggerconstantcontract",
                       json::object{{"owner_address", owner},
                                    {"contract_address", contract},
                                    {"function_selector", "balanceOf(address)"},
                                    {"parameter", to_hex(std::span(call).subspan(4))},
                                    {"visible", true}});
    if (!v) return std::unexpected(v.error());
    const auto* results = v->if_contains("constant_result");
    // The array is checked for being empty before its first element is taken. A call that returned
    // nothing thus ends in the error below instead of an invalid access.
    const auto* first = results && results->is_array() && !results->as_array().empty()
                            ? &results->as_array()[0]
                            : nullptr;
    auto units = first && first->is_string() ? abi_uint_word(first->as_string()) : std::nullopt;
    if (!units) return std::unexpected(std::string("balanceOf answered no number"));
    // Still in the token's base units; with_tokens applies the decimals.
    return *units;
}

}  // namespace brevant::engine::float_wallet
