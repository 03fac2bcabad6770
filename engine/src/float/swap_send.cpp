/*
 * Both functions resolve addresses to scripts, fetch the float's coins and fee rate, and plan a
 * transaction with a memo output; the first stops at the plan's amount, the second signs and
 * broadcasts it. Coins and rate are fetched afresh by each call, so a spendable figure reserves
 * nothing and a later payment may still fall short.
 */
#include "float/swap_send.hpp"

#include "float/btc_tx.hpp"
#include "float/chain_client.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;

std::expected<std::uint64_t, std::string> btc_swap_spendable(const std::string& node_url,
                                                             const std::string& from_address) {
    auto own = btc_script_for_address(from_address);
    if (!own) return std::unexpected(std::string("the float's address is not a Bitcoin address"));
    auto spendable = btc_spendable(without_trailing_slash(node_url), from_address);
    if (!spendable) return std::unexpected(spendable.error());
    // Just the length matters for the fee, so the bytes are zero. The three beyond the data cover
    // the OP_RETURN opcode and the longer, two-byte push prefix.
    const BtcOutput memo{0, Bytes(2 + kMaxOpReturnData + 1, 0)};
    // Everything to the vault: a P2WSH-sized output is the largest THORChain uses.
    const Bytes vault(34, 0);
    // No amount is given, which asks for everything left after the fee.
    auto plan = plan_btc_send(std::move(spendable->utxos), std::nullopt, vault, *own,
                              spendable->rate, std::span<const BtcOutput>(&memo, 1));
    // Coins that cannot fund a send count as zero spendable; errors are kept for a bad address or
    // a failing node.
    if (!plan) return std::uint64_t{0};
    return plan->amount;
}

std::expected<BtcSwapSent, SendRefusal> send_btc_swap(const BtcSwapPayment& payment,
                                                      std::span<const std::uint8_t> key) {
    const auto base = without_trailing_slash(payment.node_url);
    auto inbound = btc_script_for_address(payment.inbound_address);
    auto own = btc_script_for_address(payment.from_address);
    const std::span<const std::uint8_t> memo_bytes(
        reinterpret_cast<const std::uint8_t*>(payment.memo.data()), payment.memo.size());
    auto memo = op_return_script(memo_bytes);
    // Both address and memo are checked before the node is contacted.
    if (!inbound || !own)
        return std::unexpected(SendRefusal{
            409, "THORChain's inbound address is not a Bitcoin address, so nothing was sent.",
            "float.swap_inbound_bad"});
    if (!memo)
        return std::unexpected(SendRefusal{
            409, "THORChain's memo does not fit into a Bitcoin transaction, so nothing was sent.",
            "float.swap_memo_long"});
    auto spendable = btc_spendable(base, payment.from_address);
    if (!spendable) return std::unexpected(node_unreachable(Chain::Btc, spendable.error()));
    const BtcOutput memo_output{0, std::move(*memo)};
    auto plan = plan_btc_send(std::move(spendable->utxos), payment.amount, *inbound, *own,
                              spendable->rate, std::span<const BtcOutput>(&memo_output, 1));
    if (!plan) {
        // The planner's wording selects the code, so rewording its "too small" message would turn
        // dust refusals into float.insufficient.
        const bool dust = plan.error().find("too small") != std::string::npos;
        return std::unexpected(SendRefusal{409, plan.error(),
                                           dust ? "float.dust" : "float.insufficient",
                                           json::object{{"coin", "BTC"}}});
    }
    auto raw = sign_p2wpkh_plan(*plan, key);
    if (!raw) return std::unexpected(SendRefusal{500, raw.error(), ""});
    // Everything before this call leaves the chain untouched.
    auto sent = node_call(base + "/tx", *raw, kNodeTimeout, "text/plain");
    if (!sent) return std::unexpected(node_refused(Chain::Btc, sent.error()));
    // The id comes from the plan, not from the node's reply. P2WPKH signatures sit in the witness,
    // which a txid does not cover, so signing leaves it unchanged.
    return BtcSwapSent{btc_txid(plan->tx), plan->fee};
}

}  // namespace brevant::engine::float_wallet
