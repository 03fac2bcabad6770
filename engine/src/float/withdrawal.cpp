/*
 * Turns a send order into a signed, broadcast transaction, or into a refusal that says why not.
 * send_withdrawal picks the chain; the Bitcoin and Ethereum paths here read the node's state,
 * settle amount and fee, pass both through within_cap, and only then use the key and broadcast.
 * That order matters: the cap needs the final fee, and a refusal before signing leaves nothing
 * that could be sent. The refusal builders and within_cap are declared in the header so that every
 * chain words its refusals and counts its dollars alike. No state is kept between calls.
 */
#include "float/withdrawal.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <cmath>

#include "float/btc_tx.hpp"
#include "float/chain_client.hpp"
#include "float/encoding.hpp"
#include "float/hd_keys.hpp"
#include "float/send_amounts.hpp"
#include "float/token.hpp"
#include "float/tron_node.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {

// Above this the node's estimate is taken as broken rather than paid.
constexpr std::uint64_t kMaxRateMillisat = 2'000'000;
constexpr std::uint64_t kMinRateMillisat = 1'000;

// The plan fixes amount and fee before the cap check, and the same plan is then signed, so what
// was checked is what is sent. Amount and fee are both in satoshi, hence 8 decimals for each.
std::expected<SendDone, SendRefusal> send_btc(const SendOrder& order,
                                              std::span<const std::uint8_t> key) {
    const auto base = without_trailing_slash(order.node_url);
    auto to_script = btc_script_for_address(order.to_address);
    auto own_script = btc_script_for_address(order.from_address);
    if (!to_script || !own_script)
        return std::unexpected(SendRefusal{400, "The destination is not a Bitcoin address.",
                                           "float.bad_address", json::object{{"chain", "BTC"}}});
    auto spendable = btc_spendable(base, order.from_address);
    if (!spendable) return std::unexpected(node_unreachable(Chain::Btc, spendable.error()));
    std::optional<std::uint64_t> amount;
    if (order.amount) {
        // Compared while still a Wei: narrowing to 64 bits first could wrap a huge amount into a
        // plausible one. The limit, 2.1e15 satoshi, fits in 64 bits.
        if (*order.amount > Wei(21'000'000) * 100'000'000)
            return std::unexpected(SendRefusal{400, "The amount is more bitcoin than exists.", ""});
        amount = static_cast<std::uint64_t>(*order.amount);
    }
    auto plan = plan_btc_send(std::move(spendable->utxos), amount, *to_script, *own_script,
                              spendable->rate);
    if (!plan) {
        // The planner's error is plain text, so this search is what tells dust from a shortage.
        // Rewording "too small" there would turn float.dust into float.insufficient.
        const bool dust = plan.error().find("too small") != std::string::npos;
        return std::unexpected(SendRefusal{409, plan.error(),
                                           dust ? "float.dust" : "float.insufficient",
                                           json::object{{"coin", "BTC"}}});
    }
    auto cents = within_cap(order, plan->amount, 8, plan->fee, 8);
    if (!cents) return std::unexpected(cents.error());
    auto raw = sign_p2wpkh_plan(*plan, key);
    if (!raw) return std::unexpected(SendRefusal{500, raw.error(), ""});
    auto sent = node_call(base + "/tx", *raw, kNodeTimeout, "text/plain");
    if (!sent) return std::unexpected(node_refused(Chain::Btc, sent.error()));
    // The id is computed from the planned transaction, not read from the node's answer.
    std::string txid = btc_txid(plan->tx);
    SendDone done{txid, plan->amount, plan->fee, *cents, usd_cents(plan->fee, 8, order.price)};
    return done;
}

// The gas a token transfer needs, from the node's estimate with room for the state to move a
// little before it is mined.
constexpr Wei kGasMarginPercent = 25;
// Compared with the raw estimate, before the margin is added, so the gas limit itself can reach
// 625,000.
constexpr Wei kMaxTokenGas = 500'000;

// A coin that find_token knows goes out as a contract call with the recipient inside the call data
// and no ether value; otherwise the order is taken as plain ether. The two branches differ in what
// must cover the fee: a token send needs ether beside the token, an ether send pays amount and fee
// from one balance.
std::expected<SendDone, SendRefusal> send_eth(const SendOrder& order,
                                              std::span<const std::uint8_t> key) {
    const auto& url = order.node_url;
    const Token* token = find_token(order.coin);
    auto to = address_bytes(Chain::Eth, order.to_address);
    if (!to)
        return std::unexpected(SendRefusal{400, "The destination is not an Ethereum address.",
                                           "float.bad_address", json::object{{"chain", "ETH"}}});
    auto state = eth_chain_state(url, order.from_address);
    if (!state) return std::unexpected(node_unreachable(Chain::Eth, state.error()));

    EthTransfer tx;
    tx.chain_id = static_cast<std::uint64_t>(state->chain_id);
    tx.nonce = static_cast<std::uint64_t>(state->nonce);
    tx.max_priority_fee = state->tip;
    // Room for the base fee to double before the transaction would stall.
    tx.max_fee = state->base * 2 + state->tip;
    Wei amount = 0;
    if (token) {
        auto contract = address_bytes(Chain::Eth, token->contract);
        auto held = eth_token_balance(url, token->contract, order.from_address);
        if (!held) return std::unexpected(node_unreachable(Chain::Eth, held.error()));
        amount = order.amount ? *order.amount : *held;
        // Checked before the gas estimate, so that a shortage gets its own refusal instead of
        // surfacing as a failed estimate. Zero is refused too, which covers sending the whole of
        // an empty balance.
        if (amount == 0 || amount > *held)
            return std::unexpected(short_of(order.coin, "float.insufficient_token"));
        tx.data = token_transfer_call(*to, amount);
        std::copy(contract->begin(), contract->end(), tx.to.begin());
        auto gas = eth_rpc_quantity(url, "eth_estimateGas",
                                    {json::object{{"from", order.from_address},
                                                  {"to", std::string(token->contract)},
                                                  {"data", "0x" + to_hex(tx.data)}}});
        if (!gas) return std::unexpected(node_unreachable(Chain::Eth, gas.error()));
        if (*gas < kEthTransferGas || *gas > kMaxTokenGas)
            return std::unexpected(node_unreachable(Chain::Eth, "an implausible gas estimate"));
        // Adding 99 rounds the margin up: an estimate of 50,001 gets 12,501 more, 62,502 in all.
        tx.gas = static_cast<std::uint64_t>(*gas + (*gas * kGasMarginPercent + 99) / 100);
        // Gas is paid in ether, which the float must hold beside the token.
        if (state->balance < tx.max_fee * tx.gas)
            return std::unexpected(short_of("ETH", "float.insufficient_fee"));
    } else {
        std::copy(to->begin(), to->end(), tx.to.begin());
        // The balance must cover the worst case, not the likely fee. With a base fee of 10 gwei, a
        // tip of 1 and 21,000 gas, max_fee is 21 gwei and 441,000 gwei is set aside, while the fee
        // reported below is 231,000.
        const Wei most_fee = tx.max_fee * tx.gas;
        if (order.amount) {
            if (*order.amount + most_fee > state->balance)
                return std::unexpected(short_of("ETH", "float.insufficient"));
            amount = *order.amount;
        } else {
            if (state->balance <= most_fee)
                return std::unexpected(short_of("ETH", "float.insufficient_fee"));
            // Sending everything still holds back the worst-case fee, so whatever part of it goes
            // unused stays in the float as a small remainder.
            amount = state->balance - most_fee;
        }
        tx.value = amount;
    }
    // The fee at today's base fee; the node refunds what the cap left unused.
    const Wei fee = (state->base + state->tip) * tx.gas;
    // The amount is scaled by the token's decimals, but the fee is in wei even for a token, hence
    // the separate 18.
    auto cents = within_cap(order, amount, token ? token->decimals : 18, fee, 18);
    if (!cents) return std::unexpected(cents.error());
    auto raw = eth_sign_transfer(tx, key);
    if (!raw) return std::unexpected(SendRefusal{500, raw.error(), ""});
    auto sent = eth_rpc(url, "eth_sendRawTransaction", {json::value("0x" + to_hex(*raw))});
    if (!sent) return std::unexpected(node_refused(Chain::Eth, sent.error()));
    return SendDone{eth_tx_hash(*raw), amount, fee, *cents, usd_cents(fee, 18, order.fee_price)};
}

}  // namespace

int native_decimals(Chain chain) {
    return chain == Chain::Btc ? 8 : chain == Chain::Eth ? 18 : 6;
}

// Reads a JSON object that maps a target in blocks to satoshi per virtual byte, and returns
// thousandths of a satoshi. Given {"1": 30, "3": 12.5, "6": 8} it skips 1, picks 3 as the smallest
// target from 2 up, and returns 12,500.
std::expected<std::uint64_t, std::string> esplora_fee_rate(std::string_view answer) {
    boost::system::error_code ec;
    auto v = json::parse(answer, ec);
    if (ec || !v.is_object()) return std::unexpected(std::string("the fee estimates are not JSON"));
    // The rate to be mined within about two blocks, else the nearest slower target given.
    const json::value* pick = nullptr;
    long best = 0;
    for (const auto& [target, rate] : v.as_object()) {
        // A key that is not a number parses as 0 and is skipped with the targets below 2.
        const long blocks = std::strtol(std::string(target).c_str(), nullptr, 10);
        if (blocks < 2 || !rate.is_number()) continue;
        if (!pick || blocks < best) {
            pick = &rate;
            best = blocks;
        }
    }
    if (!pick) return std::unexpected(std::string("no fee estimate"));
    const double per_vbyte = pick->to_number<double>();
    // Written as a negated comparison so that NaN is rejected along with zero and negative rates.
    if (!(per_vbyte > 0) || per_vbyte * 1000 > static_cast<double>(kMaxRateMillisat))
        return std::unexpected(std::string("an implausible fee estimate"));
    const auto milli = static_cast<std::uint64_t>(std::ceil(per_vbyte * 1000));
    // Anything under 1 satoshi per virtual byte is raised to that floor.
    return std::max(milli, kMinRateMillisat);
}

// For failures before the broadcast, including answers that arrive but make no sense, such as a
// gas estimate out of range.
SendRefusal node_unreachable(Chain chain, const std::string& why) {
    return {409,
            fmt::format("The {} node could not be reached or answered nonsense ({}), so nothing "
                        "was sent.",
                        chain_name(chain), why),
            "float.node_unreachable",
            json::object{{"chain", std::string(chain_name(chain))}, {"reason", why}}};
}

SendRefusal node_refused(Chain chain, const std::string& why) {
    return {409,
            fmt::format("The {} node refused the transaction ({}), so nothing was sent.",
                        chain_name(chain), why),
            "float.node_refused",
            json::object{{"chain", std::string(chain_name(chain))}, {"reason", why}}};
}

SendRefusal no_dollar_value() {
    return {409, "The dollar value of this withdrawal could not be figured, so nothing was sent.",
            ""};
}

// The code selects the wording as well as being returned, so a misspelt or new code silently gets
// the last, general sentence.
SendRefusal short_of(std::string_view coin, std::string_view code) {
    std::string detail;
    if (code == "float.insufficient_fee")
        detail = fmt::format("The float's {} does not cover the network fee.", coin);
    else if (code == "float.insufficient_token")
        detail = fmt::format("The float holds less {} than this withdrawal.", coin);
    else
        detail = fmt::format("The float's {} does not cover the amount and the network fee.", coin);
    return {409, detail, std::string(code), json::object{{"coin", std::string(coin)}}};
}

// Returns the combined cents so the caller can report the figure that was checked. It only reads
// the order's remaining allowance and does not lower it.
std::expected<Wei, SendRefusal> within_cap(const SendOrder& order, Wei amount, int decimals,
                                           Wei fee, int fee_decimals) {
    // The fee leaves the float as surely as the amount does, so the cap counts both.
    auto amount_cents = usd_cents(amount, decimals, order.price);
    auto fee_cents = usd_cents(fee, fee_decimals, order.fee_price);
    if (!amount_cents || !fee_cents) return std::unexpected(no_dollar_value());
    const Wei cents = *amount_cents + *fee_cents;
    // Reaching the cap exactly is allowed: with 5,000 cents left, 4,950 plus a fee of 50 passes
    // and 4,951 plus 50 is refused.
    if (cents <= order.cap_left_cents) return cents;
    return std::unexpected(
        SendRefusal{409,
                    fmt::format("This withdrawal of about ${} would pass the daily cap of ${} "
                                "(${} left today), so nothing was sent.",
                                cents_text(cents), cents_text(order.cap_cents),
                                cents_text(order.cap_left_cents)),
                    "float.over_cap",
                    json::object{{"amount", cents_text(cents)},
                                 {"cap", cents_text(order.cap_cents)},
                                 {"left", cents_text(order.cap_left_cents)}}});
}

std::expected<SendDone, SendRefusal> send_withdrawal(const SendOrder& order,
                                                     std::span<const std::uint8_t> key) {
    switch (order.chain) {
        case Chain::Btc:
            return send_btc(order, key);
        case Chain::Eth:
            return send_eth(order, key);
        case Chain::Tron:
            return send_tron(order, key);
    }
    // Reached only if the enum holds a value outside the three cases.
    return std::unexpected(SendRefusal{500, "unknown chain", ""});
}

}  // namespace brevant::engine::float_wallet
