#include "float/swap_send.hpp"

#include <fmt/format.h>

#include "float/btc_tx.hpp"
#include "float/chain_client.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {

constexpr std::size_t kMaxUtxos = 500;

SendRefusal unreachable(const std::string& why) {
    return {409,
            fmt::format("The BTC node could not be reached or answered nonsense ({}), so nothing "
                        "was sent.",
                        why),
            "float.node_unreachable", json::object{{"chain", "BTC"}, {"reason", why}}};
}

std::string base_of(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

std::expected<std::uint64_t, std::string> btc_swap_spendable(const std::string& node_url,
                                                             const std::string& from_address) {
    const auto base = base_of(node_url);
    auto own = btc_script_for_address(from_address);
    if (!own) return std::unexpected(std::string("the float's address is not a Bitcoin address"));
    auto listed = node_call(base + "/address/" + from_address + "/utxo", std::nullopt);
    if (!listed) return std::unexpected(listed.error());
    auto utxos = esplora_confirmed_utxos(*listed, kMaxUtxos);
    if (!utxos) return std::unexpected(utxos.error());
    auto estimates = node_call(base + "/fee-estimates", std::nullopt);
    if (!estimates) return std::unexpected(estimates.error());
    auto rate = esplora_fee_rate(*estimates);
    if (!rate) return std::unexpected(rate.error());
    const BtcOutput memo{0, Bytes(2 + kMaxOpReturnData + 1, 0)};
    // Everything to the vault: a P2WSH-sized output is the largest THORChain uses.
    const Bytes vault(34, 0);
    auto plan = plan_btc_send(std::move(*utxos), std::nullopt, vault, *own, *rate,
                              std::span<const BtcOutput>(&memo, 1));
    if (!plan) return std::uint64_t{0};
    return plan->amount;
}

std::expected<BtcSwapSent, SendRefusal> send_btc_swap(const BtcSwapPayment& payment,
                                                      std::span<const std::uint8_t> key) {
    const auto base = base_of(payment.node_url);
    auto inbound = btc_script_for_address(payment.inbound_address);
    auto own = btc_script_for_address(payment.from_address);
    const std::span<const std::uint8_t> memo_bytes(
        reinterpret_cast<const std::uint8_t*>(payment.memo.data()), payment.memo.size());
    auto memo = op_return_script(memo_bytes);
    if (!inbound || !own)
        return std::unexpected(SendRefusal{
            409, "THORChain's inbound address is not a Bitcoin address, so nothing was sent.",
            "float.swap_inbound_bad"});
    if (!memo)
        return std::unexpected(SendRefusal{
            409, "THORChain's memo does not fit into a Bitcoin transaction, so nothing was sent.",
            "float.swap_memo_long"});
    auto listed = node_call(base + "/address/" + payment.from_address + "/utxo", std::nullopt);
    if (!listed) return std::unexpected(unreachable(listed.error()));
    auto utxos = esplora_confirmed_utxos(*listed, kMaxUtxos);
    if (!utxos) return std::unexpected(unreachable(utxos.error()));
    auto estimates = node_call(base + "/fee-estimates", std::nullopt);
    if (!estimates) return std::unexpected(unreachable(estimates.error()));
    auto rate = esplora_fee_rate(*estimates);
    if (!rate) return std::unexpected(unreachable(rate.error()));
    const BtcOutput memo_output{0, std::move(*memo)};
    auto plan = plan_btc_send(std::move(*utxos), payment.amount, *inbound, *own, *rate,
                              std::span<const BtcOutput>(&memo_output, 1));
    if (!plan) {
        const bool dust = plan.error().find("too small") != std::string::npos;
        return std::unexpected(SendRefusal{409, plan.error(),
                                           dust ? "float.dust" : "float.insufficient",
                                           json::object{{"coin", "BTC"}}});
    }
    auto raw = sign_p2wpkh_plan(*plan, key);
    if (!raw) return std::unexpected(SendRefusal{500, raw.error(), ""});
    auto sent = node_call(base + "/tx", *raw, kNodeTimeout, "text/plain");
    if (!sent)
        return std::unexpected(SendRefusal{
            409,
            fmt::format("The BTC node refused the transaction ({}), so nothing was "
                        "sent.",
                        sent.error()),
            "float.node_refused", json::object{{"chain", "BTC"}, {"reason", sent.error()}}});
    return BtcSwapSent{btc_txid(plan->tx), plan->fee};
}

}  // namespace brevant::engine::float_wallet
