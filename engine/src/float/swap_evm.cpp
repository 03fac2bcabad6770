/*
 * Sends the float's swaps on Ethereum and reads back how they ended. A call starts from one
 * reading of nonce, fees and balance, then is estimated, checked against the ether balance, signed
 * and broadcast. A token swap runs that path twice when the spender's allowance is too small:
 * first the approval, then, once its receipt shows success, the swap itself. Nothing is kept
 * between calls, so balances, allowances and nonces come from the node each time. Failures before
 * a broadcast return plain refusals, while those after an approval carry its transaction hash.
 */
#include "float/swap_evm.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <thread>

#include "float/chain_client.hpp"
#include "float/encoding.hpp"
#include "float/hashes.hpp"
#include "float/swap_status.hpp"
#include "float/token.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {

// Hashed byte for byte to get the function selector, so even an added space or a renamed type
// would address a different function.
constexpr std::string_view kDepositSignature =
    "depositWithExpiry(address,address,uint256,string,uint256)";
// A router deposit costs far less; an estimate above this is taken as broken.
constexpr Wei kMaxSwapGas = 500'000;
// The gas a whole-balance ether swap keeps back for its fee: enough for a router deposit or an
// aggregator route of a few hops.
constexpr Wei kSpendableGas = 200'000;

// Appends one 32-byte big-endian ABI word, filled from the last byte backwards. For 0x1234, byte
// 31 becomes 0x34 and byte 30 becomes 0x12; the rest stay zero, and a value of zero gives an
// all-zero word.
void put_word(Bytes& out, Wei v) {
    std::array<std::uint8_t, 32> word{};
    for (int i = 31; i >= 0 && v != 0; --i) {
        word[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xff);
        v >>= 8;
    }
    out.insert(out.end(), word.begin(), word.end());
}

// The ABI holds an address right-aligned in a 32-byte word, hence 12 zero bytes before the 20 of
// the address.
void put_address(Bytes& out, const EvmAddress& a) {
    out.insert(out.end(), 12, 0);
    out.insert(out.end(), a.begin(), a.end());
}

// JSON-RPC quantities are hex without leading zeros, and zero itself must be "0x0", which the loop
// alone would leave as a bare "0x". Digits are put in front as they come off the low end: 26 gives
// "a", then "1a", so "0x1a".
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

// Accepts only a 0x or 0X prefix followed by hex for exactly 20 bytes; anything else gives
// nullopt, so callers must check before use.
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
    // Only the first four bytes of the hash select the function; the arguments follow in the order
    // of the signature.
    const auto selector = keccak256(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(kDepositSignature.data()), kDepositSignature.size()));
    Bytes out(selector.begin(), selector.begin() + 4);
    put_address(out, vault);
    put_address(out, asset);
    put_word(out, amount);
    // A string argument has an offset in its head slot, counted from just after the selector: 5 *
    // 32 = 160. Adding a head argument means changing this number too.
    put_word(out, 5 * 32);  // the memo's bytes follow the five head words
    put_word(out, expiration);
    put_word(out, memo.size());
    out.insert(out.end(), memo.begin(), memo.end());
    // Pads the memo with zeros to a whole word. A 70-byte memo leaves 70 % 32 = 6, so 26 zeros
    // bring it to 96; the outer % 32 keeps a 64-byte memo from gaining 32 needless zeros.
    out.insert(out.end(), (32 - memo.size() % 32) % 32, 0);
    return out;
}

namespace {

std::expected<EthChainState, SendRefusal> chain_state(const std::string& url,
                                                      const std::string& from) {
    auto state = eth_chain_state(url, from);
    if (!state) return std::unexpected(node_unreachable(Chain::Eth, state.error()));
    return *state;
}

// Estimates, signs and broadcasts one call with the given nonce.
std::expected<EthSwapSent, SendRefusal> sign_and_send(const EthCall& call,
                                                      const EthChainState& state,
                                                      std::uint64_t nonce,
                                                      std::span<const std::uint8_t> key) {
    const auto& url = call.node_url;
    EthTransfer tx;
    tx.to = call.to;
    tx.value = call.value;
    tx.data = call.data;
    // The estimate is run with the same sender, value and data that will be signed, so it reflects
    // the real call. An approval the swap depends on must therefore be mined before this point.
    auto gas = eth_rpc_quantity(url, "eth_estimateGas",
                                {json::object{{"from", call.from_address},
                                              {"to", "0x" + to_hex(call.to)},
                                              {"value", quantity_text(tx.value)},
                                              {"data", "0x" + to_hex(tx.data)}}});
    if (!gas) return std::unexpected(node_unreachable(Chain::Eth, gas.error()));
    // Checked before the gas is enlarged and narrowed to 64 bits, so the signed limit is at most
    // 500,000 + 125,000 = 625,000.
    if (*gas == 0 || *gas > kMaxSwapGas)
        return std::unexpected(node_unreachable(Chain::Eth, "implausible gas"));
    tx.chain_id = static_cast<std::uint64_t>(state.chain_id);
    tx.nonce = nonce;
    // A quarter more gas than estimated, and room for the base fee to double.
    tx.gas = static_cast<std::uint64_t>(*gas + *gas / 4);
    tx.max_priority_fee = state.tip;
    // With a base fee of 20 gwei and a tip of 2, the cap is 42 gwei per gas.
    tx.max_fee = state.base * 2 + state.tip;
    // The balance must cover the worst case, the full gas limit at the capped price, because nodes
    // reject a transaction whose sender cannot pay that. The likely cost is lower.
    if (tx.value + tx.max_fee * tx.gas > state.balance)
        return std::unexpected(
            SendRefusal{409, "The float's ether does not cover the amount and the network fee.",
                        "float.insufficient", json::object{{"coin", "ETH"}}});
    auto raw = eth_sign_transfer(tx, key);
    if (!raw) return std::unexpected(SendRefusal{500, raw.error(), ""});
    auto sent = eth_rpc(url, "eth_sendRawTransaction", {json::value("0x" + to_hex(*raw))});
    if (!sent)
        return std::unexpected(SendRefusal{
            409,
            fmt::format("The ETH node refused the transaction ({}), so nothing was sent.",
                        sent.error()),
            "float.node_refused", json::object{{"chain", "ETH"}, {"reason", sent.error()}}});
    // The hash is computed from the signed bytes, not taken from the node's answer. The fee is an
    // expectation from the plain estimate and current prices: 100,000 gas at 20 + 2 gwei gives
    // 0.0022 ether, without the headroom signed above.
    return EthSwapSent{eth_tx_hash(*raw), (state.base + state.tip) * *gas};
}

// Runs a read-only contract call against the latest block and reads its answer as one unsigned
// number. It serves both the balance and the allowance lookups; an answer that is not such a word
// is an error, never zero.
std::expected<Wei, std::string> token_word(const std::string& url, const EvmAddress& contract,
                                           const Bytes& data) {
    auto v = eth_rpc(url, "eth_call",
                     {json::object{{"to", "0x" + to_hex(contract)}, {"data", "0x" + to_hex(data)}},
                      json::value("latest")});
    if (!v) return std::unexpected(v.error());
    auto word = v->is_string() ? abi_uint_word(v->as_string()) : std::nullopt;
    if (!word) return std::unexpected(std::string("eth_call answered no number"));
    return *word;
}

// The approval's receipt: mined and succeeded, mined and reverted, or not mined in time.
enum class Mined { Succeeded, Reverted, NotYet };

// Blocks the calling thread while it polls. The first try is immediate, so 5 attempts sleep 4
// times. A node error, a null receipt or an unreadable status just uses up an attempt, so NotYet
// means the outcome is unknown, not that the approval failed.
Mined await_receipt(const std::string& url, const std::string& tx_hash, const ApprovalWait& wait) {
    for (int i = 0; i < wait.attempts; ++i) {
        if (i > 0) std::this_thread::sleep_for(wait.interval);
        auto receipt = eth_rpc(url, "eth_getTransactionReceipt", {json::value(tx_hash)});
        if (!receipt || receipt->is_null() || !receipt->is_object()) continue;
        const auto* outcome = receipt->as_object().if_contains("status");
        auto status =
            outcome && outcome->is_string() ? parse_quantity(outcome->as_string()) : std::nullopt;
        if (!status) continue;
        return *status == 1 ? Mined::Succeeded : Mined::Reverted;
    }
    return Mined::NotYet;
}

// Once the approval is on chain a failed swap must say so: the allowance stays granted.
SendRefusal after_approval(const std::string& approve_hash, const SendRefusal& why) {
    // The node's own words where it gave some; else the whole sentence of the refusal.
    const auto* reason = why.params.if_contains("reason");
    const std::string text =
        reason && reason->is_string() ? std::string(reason->as_string()) : why.detail;
    // An internal error keeps its 500; every other status becomes 409.
    return {why.status == 500 ? 500 : 409,
            fmt::format("The approval (transaction {}) went through and stays on chain, but the "
                        "swap itself was not sent: {}",
                        approve_hash, text),
            "float.swap_after_approval", json::object{{"tx", approve_hash}, {"reason", text}}};
}

}  // namespace

std::expected<EthSwapSent, SendRefusal> send_eth_call(const EthCall& call,
                                                      std::span<const std::uint8_t> key) {
    auto state = chain_state(call.node_url, call.from_address);
    if (!state) return std::unexpected(state.error());
    return sign_and_send(call, *state, static_cast<std::uint64_t>(state->nonce), key);
}

std::expected<Wei, std::string> eth_swap_spendable(const std::string& node_url,
                                                   const std::string& from_address) {
    auto state = chain_state(node_url, from_address);
    if (!state) return std::unexpected(state.error().detail);
    // Mirrors the check made when sending: the same fee cap times the reserved gas plus its
    // quarter. At a base fee of 20 gwei and a tip of 2, that is 42 * 250,000 gwei, or 0.0105
    // ether.
    const Wei reserve = (state->base * 2 + state->tip) * (kSpendableGas + kSpendableGas / 4);
    // A balance at or below the reserve gives zero, so the subtraction never goes below it.
    return state->balance > reserve ? state->balance - reserve : Wei(0);
}

// Four selector bytes and two words, 68 bytes in all; the spender must come before the amount.
Bytes token_approve_call(const EvmAddress& spender, Wei amount) {
    Bytes out{0x09, 0x5e, 0xa7, 0xb3};
    put_address(out, spender);
    put_word(out, amount);
    return out;
}

// The owner comes first; swapping the two would ask about the opposite grant.
Bytes token_allowance_call(const EvmAddress& owner, const EvmAddress& spender) {
    Bytes out{0xdd, 0x62, 0xed, 0x3e};
    put_address(out, owner);
    put_address(out, spender);
    return out;
}

std::expected<TokenSwapSent, SendRefusal> send_token_swap(const TokenSwapCall& swap,
                                                          std::span<const std::uint8_t> key,
                                                          const ApprovalWait& wait) {
    const auto& url = swap.call.node_url;
    auto owner = evm_address(swap.call.from_address);
    if (!owner)
        return std::unexpected(SendRefusal{500, "The float's own address is unreadable.", ""});
    // Token balance is checked before anything is signed, so a swap that cannot succeed does not
    // cost an approval fee.
    auto held = token_word(url, swap.token, token_balance_call(*owner));
    if (!held) return std::unexpected(node_unreachable(Chain::Eth, held.error()));
    if (*held < swap.amount)
        return std::unexpected(SendRefusal{
            409,
            fmt::format("The float's {} does not cover the amount and the network fee.", swap.coin),
            "float.insufficient", json::object{{"coin", swap.coin}}});
    auto allowed = token_word(url, swap.token, token_allowance_call(*owner, swap.spender));
    if (!allowed) return std::unexpected(node_unreachable(Chain::Eth, allowed.error()));
    auto state = chain_state(url, swap.call.from_address);
    if (!state) return std::unexpected(state.error());
    TokenSwapSent out;
    auto nonce = static_cast<std::uint64_t>(state->nonce);
    // An allowance that already covers the amount skips the approval, and the swap then uses the
    // state and nonce just read.
    if (*allowed < swap.amount) {
        // Exactly what this swap spends, so no standing allowance is left to the spender.
        auto approved = sign_and_send(EthCall{url, swap.call.from_address, swap.token, 0,
                                              token_approve_call(swap.spender, swap.amount)},
                                      *state, nonce, key);
        if (!approved) return std::unexpected(approved.error());
        out.approve_tx_hash = approved->tx_hash;
        out.fee += approved->fee;
        // Only a confirmed success goes on to the swap, whose gas estimate would otherwise run
        // without the allowance.
        switch (await_receipt(url, approved->tx_hash, wait)) {
            case Mined::Succeeded:
                break;
            case Mined::Reverted:
                return std::unexpected(SendRefusal{
                    409,
                    fmt::format("The approval (transaction {}) failed on chain, so the swap was "
                                "not sent; only its network fee was spent.",
                                approved->tx_hash),
                    "float.approval_failed", json::object{{"tx", approved->tx_hash}}});
            case Mined::NotYet:
                return std::unexpected(SendRefusal{
                    409,
                    fmt::format("The approval (transaction {}) was sent but is not mined yet, so "
                                "the swap was not sent. The approval stays on chain once mined; "
                                "try the swap again later.",
                                approved->tx_hash),
                    "float.approval_pending", json::object{{"tx", approved->tx_hash}}});
        }
        // Fresh fees and balance for the swap; its nonce follows the approval's.
        state = chain_state(url, swap.call.from_address);
        if (!state) return std::unexpected(after_approval(out.approve_tx_hash, state.error()));
        // The node may still report the old count, so the nonce is stepped locally and the node's
        // number wins only if higher. After an approval at 7, the swap takes 8 even if the node
        // says 7, but 9 if it says 9.
        ++nonce;
        if (state->nonce > nonce) nonce = static_cast<std::uint64_t>(state->nonce);
    }
    auto sent = sign_and_send(swap.call, *state, nonce, key);
    // An empty approval hash means this call sent no approval, so the refusal passes through
    // unchanged.
    if (!sent)
        return std::unexpected(out.approve_tx_hash.empty()
                                   ? sent.error()
                                   : after_approval(out.approve_tx_hash, sent.error()));
    out.tx_hash = sent->tx_hash;
    out.fee += sent->fee;
    return out;
}

// A null receipt means pending, with the last field false; a mined one sets it true for success
// and failure alike. Node errors and receipts without a readable status come back as errors, so a
// passing fault is not taken for a failed swap.
std::expected<SwapProgress, std::string> eth_swap_progress(const std::string& node_url,
                                                           const std::string& tx_hash) {
    auto receipt = eth_rpc(node_url, "eth_getTransactionReceipt", {json::value(tx_hash)});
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
