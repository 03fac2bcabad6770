#include "float/swap_evm.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>

#include "float/chain_client.hpp"
#include "float/encoding.hpp"
#include "float/hashes.hpp"
#include "float/swap_status.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {

constexpr std::string_view kDepositSignature =
    "depositWithExpiry(address,address,uint256,string,uint256)";
// A router deposit costs far less; an estimate above this is taken as broken.
constexpr Wei kMaxSwapGas = 500'000;

void put_word(Bytes& out, Wei v) {
    std::array<std::uint8_t, 32> word{};
    for (int i = 31; i >= 0 && v != 0; --i) {
        word[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xff);
        v >>= 8;
    }
    out.insert(out.end(), word.begin(), word.end());
}

void put_address(Bytes& out, const EvmAddress& a) {
    out.insert(out.end(), 12, 0);
    out.insert(out.end(), a.begin(), a.end());
}

SendRefusal unreachable(const std::string& why) {
    return {409,
            fmt::format("The ETH node could not be reached or answered nonsense ({}), so nothing "
                        "was sent.",
                        why),
            "float.node_unreachable", json::object{{"chain", "ETH"}, {"reason", why}}};
}

std::expected<json::value, std::string> rpc(const std::string& url, std::string_view method,
                                            json::array params) {
    const auto request = json::serialize(json::object{
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", std::move(params)}});
    auto body = node_call(url, request);
    if (!body) return std::unexpected(body.error());
    boost::system::error_code ec;
    auto v = json::parse(*body, ec);
    if (ec || !v.is_object()) return std::unexpected(std::string("the answer is not JSON"));
    if (const auto* error = v.as_object().if_contains("error"); error && !error->is_null()) {
        const auto* message =
            error->is_object() ? error->as_object().if_contains("message") : nullptr;
        return std::unexpected(message && message->is_string()
                                   ? std::string(message->as_string()).substr(0, 200)
                                   : std::string("an error"));
    }
    const auto* result = v.as_object().if_contains("result");
    if (!result) return std::unexpected(std::string("the answer has no result"));
    return *result;
}

std::expected<Wei, std::string> quantity(const std::string& url, std::string_view method,
                                         json::array params) {
    auto v = rpc(url, method, std::move(params));
    if (!v) return std::unexpected(v.error());
    auto q = v->is_string() ? parse_quantity(v->as_string()) : std::nullopt;
    if (!q) return std::unexpected(fmt::format("{} answered no number", method));
    return *q;
}

std::string quantity_text(Wei v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (v == 0) return "0x0";
    std::string out;
    while (v != 0) {
        out.insert(out.begin(), kDigits[static_cast<unsigned>(v & 0xf)]);
        v >>= 4;
    }
    return "0x" + out;
}

}  // namespace

std::optional<EvmAddress> evm_address(std::string_view text) {
    if (!text.starts_with("0x") && !text.starts_with("0X")) return std::nullopt;
    auto bytes = from_hex(text.substr(2));
    if (!bytes || bytes->size() != 20) return std::nullopt;
    EvmAddress out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

Bytes thorchain_deposit_call(const EvmAddress& vault, const EvmAddress& asset, Wei amount,
                             std::string_view memo, std::uint64_t expiration) {
    const auto selector = keccak256(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(kDepositSignature.data()), kDepositSignature.size()));
    Bytes out(selector.begin(), selector.begin() + 4);
    put_address(out, vault);
    put_address(out, asset);
    put_word(out, amount);
    put_word(out, 5 * 32);  // the memo's bytes follow the five head words
    put_word(out, expiration);
    put_word(out, memo.size());
    out.insert(out.end(), memo.begin(), memo.end());
    out.insert(out.end(), (32 - memo.size() % 32) % 32, 0);
    return out;
}

std::expected<EthSwapSent, SendRefusal> send_eth_swap(const EthSwapPayment& payment,
                                                      std::span<const std::uint8_t> key) {
    auto router = evm_address(payment.router);
    auto vault = evm_address(payment.vault);
    if (!router || !vault)
        return std::unexpected(SendRefusal{
            409,
            "THORChain's router or inbound address is not an Ethereum address, so nothing was "
            "sent.",
            "float.swap_inbound_bad_eth"});
    return send_eth_call(EthCall{payment.node_url, payment.from_address, *router, payment.amount,
                                 thorchain_deposit_call(*vault, EvmAddress{}, payment.amount,
                                                        payment.memo, payment.expiry)},
                         key);
}

std::expected<EthSwapSent, SendRefusal> send_eth_call(const EthCall& call,
                                                      std::span<const std::uint8_t> key) {
    const auto& url = call.node_url;
    const std::string to_text = "0x" + to_hex(call.to);
    EthTransfer tx;
    tx.to = call.to;
    tx.value = call.value;
    tx.data = call.data;
    auto chain_id = quantity(url, "eth_chainId", {});
    if (!chain_id) return std::unexpected(unreachable(chain_id.error()));
    auto nonce = quantity(url, "eth_getTransactionCount",
                          {json::value(call.from_address), json::value("pending")});
    if (!nonce) return std::unexpected(unreachable(nonce.error()));
    auto balance =
        quantity(url, "eth_getBalance", {json::value(call.from_address), json::value("latest")});
    if (!balance) return std::unexpected(unreachable(balance.error()));
    auto tip = quantity(url, "eth_maxPriorityFeePerGas", {});
    if (!tip) return std::unexpected(unreachable(tip.error()));
    auto block = rpc(url, "eth_getBlockByNumber", {json::value("latest"), json::value(false)});
    if (!block) return std::unexpected(unreachable(block.error()));
    const auto* base_fee =
        block->is_object() ? block->as_object().if_contains("baseFeePerGas") : nullptr;
    auto base =
        base_fee && base_fee->is_string() ? parse_quantity(base_fee->as_string()) : std::nullopt;
    if (!base) return std::unexpected(unreachable("no base fee in the latest block"));
    auto gas = quantity(url, "eth_estimateGas",
                        {json::object{{"from", call.from_address},
                                      {"to", to_text},
                                      {"value", quantity_text(tx.value)},
                                      {"data", "0x" + to_hex(tx.data)}}});
    if (!gas) return std::unexpected(unreachable(gas.error()));
    if (*chain_id > 0xffffffffULL || *nonce > 0xffffffffULL || *gas == 0 || *gas > kMaxSwapGas)
        return std::unexpected(unreachable("implausible chain id, nonce or gas"));
    tx.chain_id = static_cast<std::uint64_t>(*chain_id);
    tx.nonce = static_cast<std::uint64_t>(*nonce);
    // A quarter more gas than estimated, and room for the base fee to double.
    tx.gas = static_cast<std::uint64_t>(*gas + *gas / 4);
    tx.max_priority_fee = *tip;
    tx.max_fee = *base * 2 + *tip;
    if (tx.value + tx.max_fee * tx.gas > *balance)
        return std::unexpected(
            SendRefusal{409, "The float's ether does not cover the amount and the network fee.",
                        "float.insufficient", json::object{{"coin", "ETH"}}});
    auto raw = eth_sign_transfer(tx, key);
    if (!raw) return std::unexpected(SendRefusal{500, raw.error(), ""});
    auto sent = rpc(url, "eth_sendRawTransaction", {json::value("0x" + to_hex(*raw))});
    if (!sent)
        return std::unexpected(SendRefusal{
            409,
            fmt::format("The ETH node refused the transaction ({}), so nothing was sent.",
                        sent.error()),
            "float.node_refused", json::object{{"chain", "ETH"}, {"reason", sent.error()}}});
    return EthSwapSent{eth_tx_hash(*raw), (*base + *tip) * *gas};
}

std::expected<SwapProgress, std::string> eth_swap_progress(const std::string& node_url,
                                                           const std::string& tx_hash) {
    auto receipt = rpc(node_url, "eth_getTransactionReceipt", {json::value(tx_hash)});
    if (!receipt) return std::unexpected(receipt.error());
    if (receipt->is_null())
        return SwapProgress{kSwapPending, std::nullopt, "The swap is waiting to be mined.", false};
    const auto* outcome =
        receipt->is_object() ? receipt->as_object().if_contains("status") : nullptr;
    auto status =
        outcome && outcome->is_string() ? parse_quantity(outcome->as_string()) : std::nullopt;
    if (!status) return std::unexpected(std::string("the receipt has no status"));
    if (*status == 1)
        return SwapProgress{kSwapDone, std::nullopt, "The swap went through on Ethereum.", true};
    return SwapProgress{kSwapFailed, std::nullopt,
                        "The swap failed on Ethereum; only the network fee was spent.", true};
}

}  // namespace brevant::engine::float_wallet
