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

constexpr std::size_t kMaxUtxos = 500;
// Above this the node's estimate is taken as broken rather than paid.
constexpr std::uint64_t kMaxRateMillisat = 2'000'000;
constexpr std::uint64_t kMinRateMillisat = 1'000;

std::string base_of(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::expected<std::vector<Utxo>, std::string> esplora_utxos(std::string_view answer) {
    boost::system::error_code ec;
    auto v = json::parse(answer, ec);
    if (ec || !v.is_array()) return std::unexpected(std::string("the output list is not JSON"));
    std::vector<Utxo> out;
    for (const auto& item : v.as_array()) {
        const auto* o = item.if_object();
        if (!o) return std::unexpected(std::string("an output is not an object"));
        const auto* txid = o->if_contains("txid");
        const auto* vout = o->if_contains("vout");
        const auto* value = o->if_contains("value");
        const auto* status = o->if_contains("status");
        if (!txid || !txid->is_string() || !vout || !vout->is_int64() || !value ||
            !value->is_int64() || value->as_int64() <= 0 || vout->as_int64() < 0 ||
            vout->as_int64() > 0xffffffffLL)
            return std::unexpected(std::string("an output lacks its txid, vout or value"));
        // Only confirmed outputs are spent: an unconfirmed one may still vanish.
        const auto* confirmed =
            status && status->is_object() ? status->as_object().if_contains("confirmed") : nullptr;
        if (!confirmed || !confirmed->is_bool() || !confirmed->as_bool()) continue;
        auto id = from_hex(std::string_view(txid->as_string()));
        if (!id || id->size() != 32)
            return std::unexpected(std::string("an output's txid is malformed"));
        Utxo u;
        std::copy(id->begin(), id->end(), u.txid.begin());
        u.vout = static_cast<std::uint32_t>(vout->as_int64());
        u.value = static_cast<std::uint64_t>(value->as_int64());
        out.push_back(u);
        if (out.size() == kMaxUtxos) break;
    }
    return out;
}

std::expected<SendDone, SendRefusal> send_btc(const SendOrder& order,
                                              std::span<const std::uint8_t> key) {
    const auto base = base_of(order.node_url);
    auto to_script = btc_script_for_address(order.to_address);
    auto own_script = btc_script_for_address(order.from_address);
    if (!to_script || !own_script)
        return std::unexpected(SendRefusal{400, "The destination is not a Bitcoin address.",
                                           "float.bad_address", json::object{{"chain", "BTC"}}});
    auto listed = node_call(base + "/address/" + order.from_address + "/utxo", std::nullopt);
    if (!listed) return std::unexpected(node_unreachable(Chain::Btc, listed.error()));
    auto utxos = esplora_utxos(*listed);
    if (!utxos) return std::unexpected(node_unreachable(Chain::Btc, utxos.error()));
    auto estimates = node_call(base + "/fee-estimates", std::nullopt);
    if (!estimates) return std::unexpected(node_unreachable(Chain::Btc, estimates.error()));
    auto rate = esplora_fee_rate(*estimates);
    if (!rate) return std::unexpected(node_unreachable(Chain::Btc, rate.error()));
    std::optional<std::uint64_t> amount;
    if (order.amount) {
        if (*order.amount > Wei(21'000'000) * 100'000'000)
            return std::unexpected(SendRefusal{400, "The amount is more bitcoin than exists.", ""});
        amount = static_cast<std::uint64_t>(*order.amount);
    }
    auto plan = plan_btc_send(std::move(*utxos), amount, *to_script, *own_script, *rate);
    if (!plan) {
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
    std::string txid = btc_txid(plan->tx);
    SendDone done{txid, plan->amount, plan->fee, *cents, usd_cents(plan->fee, 8, order.price)};
    return done;
}

// The gas a token transfer needs, from the node's estimate with room for the state to move a
// little before it is mined.
constexpr Wei kGasMarginPercent = 25;
constexpr Wei kMaxTokenGas = 500'000;

std::expected<SendDone, SendRefusal> send_eth(const SendOrder& order,
                                              std::span<const std::uint8_t> key) {
    const auto& url = order.node_url;
    const Token* token = find_token(order.coin);
    auto to = address_bytes(Chain::Eth, order.to_address);
    if (!to)
        return std::unexpected(SendRefusal{400, "The destination is not an Ethereum address.",
                                           "float.bad_address", json::object{{"chain", "ETH"}}});
    auto chain_id = eth_rpc_quantity(url, "eth_chainId", {});
    if (!chain_id) return std::unexpected(node_unreachable(Chain::Eth, chain_id.error()));
    auto nonce = eth_rpc_quantity(url, "eth_getTransactionCount",
                                  {json::value(order.from_address), json::value("pending")});
    if (!nonce) return std::unexpected(node_unreachable(Chain::Eth, nonce.error()));
    auto balance = eth_rpc_quantity(url, "eth_getBalance",
                                    {json::value(order.from_address), json::value("latest")});
    if (!balance) return std::unexpected(node_unreachable(Chain::Eth, balance.error()));
    auto tip = eth_rpc_quantity(url, "eth_maxPriorityFeePerGas", {});
    if (!tip) return std::unexpected(node_unreachable(Chain::Eth, tip.error()));
    auto block = eth_rpc(url, "eth_getBlockByNumber", {json::value("latest"), json::value(false)});
    if (!block) return std::unexpected(node_unreachable(Chain::Eth, block.error()));
    const auto* base_fee =
        block->is_object() ? block->as_object().if_contains("baseFeePerGas") : nullptr;
    auto base =
        base_fee && base_fee->is_string() ? parse_quantity(base_fee->as_string()) : std::nullopt;
    if (!base)
        return std::unexpected(node_unreachable(Chain::Eth, "no base fee in the latest block"));
    if (*chain_id > 0xffffffffULL || *nonce > 0xffffffffULL)
        return std::unexpected(node_unreachable(Chain::Eth, "implausible chain id or nonce"));

    EthTransfer tx;
    tx.chain_id = static_cast<std::uint64_t>(*chain_id);
    tx.nonce = static_cast<std::uint64_t>(*nonce);
    tx.max_priority_fee = *tip;
    // Room for the base fee to double before the transaction would stall.
    tx.max_fee = *base * 2 + *tip;
    Wei amount = 0;
    if (token) {
        auto contract = address_bytes(Chain::Eth, token->contract);
        auto held = eth_token_balance(url, token->contract, order.from_address);
        if (!held) return std::unexpected(node_unreachable(Chain::Eth, held.error()));
        amount = order.amount ? *order.amount : *held;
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
        tx.gas = static_cast<std::uint64_t>(*gas + (*gas * kGasMarginPercent + 99) / 100);
        // Gas is paid in ether, which the float must hold beside the token.
        if (*balance < tx.max_fee * tx.gas)
            return std::unexpected(short_of("ETH", "float.insufficient_fee"));
    } else {
        std::copy(to->begin(), to->end(), tx.to.begin());
        const Wei most_fee = tx.max_fee * tx.gas;
        if (order.amount) {
            if (*order.amount + most_fee > *balance)
                return std::unexpected(short_of("ETH", "float.insufficient"));
            amount = *order.amount;
        } else {
            if (*balance <= most_fee)
                return std::unexpected(short_of("ETH", "float.insufficient_fee"));
            amount = *balance - most_fee;
        }
        tx.value = amount;
    }
    // The fee at today's base fee; the node refunds what the cap left unused.
    const Wei fee = (*base + *tip) * tx.gas;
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

std::expected<std::uint64_t, std::string> esplora_fee_rate(std::string_view answer) {
    boost::system::error_code ec;
    auto v = json::parse(answer, ec);
    if (ec || !v.is_object()) return std::unexpected(std::string("the fee estimates are not JSON"));
    // The rate to be mined within about two blocks, else the nearest slower target given.
    const json::value* pick = nullptr;
    long best = 0;
    for (const auto& [target, rate] : v.as_object()) {
        const long blocks = std::strtol(std::string(target).c_str(), nullptr, 10);
        if (blocks < 2 || !rate.is_number()) continue;
        if (!pick || blocks < best) {
            pick = &rate;
            best = blocks;
        }
    }
    if (!pick) return std::unexpected(std::string("no fee estimate"));
    const double per_vbyte = pick->to_number<double>();
    if (!(per_vbyte > 0) || per_vbyte * 1000 > static_cast<double>(kMaxRateMillisat))
        return std::unexpected(std::string("an implausible fee estimate"));
    const auto milli = static_cast<std::uint64_t>(std::ceil(per_vbyte * 1000));
    return std::max(milli, kMinRateMillisat);
}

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

std::expected<Wei, SendRefusal> within_cap(const SendOrder& order, Wei amount, int decimals,
                                           Wei fee, int fee_decimals) {
    // The fee leaves the float as surely as the amount does, so the cap counts both.
    auto amount_cents = usd_cents(amount, decimals, order.price);
    auto fee_cents = usd_cents(fee, fee_decimals, order.fee_price);
    if (!amount_cents || !fee_cents) return std::unexpected(no_dollar_value());
    const Wei cents = *amount_cents + *fee_cents;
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
    return std::unexpected(SendRefusal{500, "unknown chain", ""});
}

}  // namespace brevant::engine::float_wallet
