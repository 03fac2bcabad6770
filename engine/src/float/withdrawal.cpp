#include "float/withdrawal.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <cmath>

#include "float/btc_tx.hpp"
#include "float/chain_client.hpp"
#include "float/encoding.hpp"
#include "float/hd_keys.hpp"
#include "float/send_amounts.hpp"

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

SendRefusal unreachable(Chain chain, const std::string& why) {
    return {409,
            fmt::format("The {} node could not be reached or answered nonsense ({}), so nothing "
                        "was sent.",
                        chain_name(chain), why),
            "float.node_unreachable",
            json::object{{"chain", std::string(chain_name(chain))}, {"reason", why}}};
}

SendRefusal refused(Chain chain, const std::string& why) {
    return {409,
            fmt::format("The {} node refused the transaction ({}), so nothing was sent.",
                        chain_name(chain), why),
            "float.node_refused",
            json::object{{"chain", std::string(chain_name(chain))}, {"reason", why}}};
}

std::optional<SendRefusal> over_cap(const SendOrder& order, Wei cents) {
    if (cents <= order.cap_left_cents) return std::nullopt;
    return SendRefusal{409,
                       fmt::format("This withdrawal of about ${} would pass the daily cap of ${} "
                                   "(${} left today), so nothing was sent.",
                                   cents_text(cents), cents_text(order.cap_cents),
                                   cents_text(order.cap_left_cents)),
                       "float.over_cap",
                       json::object{{"amount", cents_text(cents)},
                                    {"cap", cents_text(order.cap_cents)},
                                    {"left", cents_text(order.cap_left_cents)}}};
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
    if (!listed) return std::unexpected(unreachable(Chain::Btc, listed.error()));
    auto utxos = esplora_utxos(*listed);
    if (!utxos) return std::unexpected(unreachable(Chain::Btc, utxos.error()));
    auto estimates = node_call(base + "/fee-estimates", std::nullopt);
    if (!estimates) return std::unexpected(unreachable(Chain::Btc, estimates.error()));
    auto rate = esplora_fee_rate(*estimates);
    if (!rate) return std::unexpected(unreachable(Chain::Btc, rate.error()));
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
    auto cents = usd_cents(plan->amount, 8, order.price);
    if (!cents)
        return std::unexpected(SendRefusal{409,
                                           "The dollar value of this withdrawal could not be "
                                           "figured, so nothing was sent.",
                                           ""});
    if (auto over = over_cap(order, *cents)) return std::unexpected(*over);
    auto raw = sign_p2wpkh_plan(*plan, key);
    if (!raw) return std::unexpected(SendRefusal{500, raw.error(), ""});
    auto sent = node_call(base + "/tx", *raw, kNodeTimeout, "text/plain");
    if (!sent) return std::unexpected(refused(Chain::Btc, sent.error()));
    std::string txid = btc_txid(plan->tx);
    SendDone done{txid, plan->amount, plan->fee, *cents, usd_cents(plan->fee, 8, order.price)};
    return done;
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

std::expected<Wei, std::string> rpc_quantity(const std::string& url, std::string_view method,
                                             json::array params) {
    auto v = rpc(url, method, std::move(params));
    if (!v) return std::unexpected(v.error());
    auto q = v->is_string() ? parse_quantity(v->as_string()) : std::nullopt;
    if (!q) return std::unexpected(fmt::format("{} answered no number", method));
    return *q;
}

std::expected<SendDone, SendRefusal> send_eth(const SendOrder& order,
                                              std::span<const std::uint8_t> key) {
    const auto& url = order.node_url;
    auto to = from_hex(std::string_view(order.to_address).substr(2));
    if (!order.to_address.starts_with("0x") || !to || to->size() != 20)
        return std::unexpected(SendRefusal{400, "The destination is not an Ethereum address.",
                                           "float.bad_address", json::object{{"chain", "ETH"}}});
    auto chain_id = rpc_quantity(url, "eth_chainId", {});
    if (!chain_id) return std::unexpected(unreachable(Chain::Eth, chain_id.error()));
    auto nonce = rpc_quantity(url, "eth_getTransactionCount",
                              {json::value(order.from_address), json::value("pending")});
    if (!nonce) return std::unexpected(unreachable(Chain::Eth, nonce.error()));
    auto balance = rpc_quantity(url, "eth_getBalance",
                                {json::value(order.from_address), json::value("latest")});
    if (!balance) return std::unexpected(unreachable(Chain::Eth, balance.error()));
    auto tip = rpc_quantity(url, "eth_maxPriorityFeePerGas", {});
    if (!tip) return std::unexpected(unreachable(Chain::Eth, tip.error()));
    auto block = rpc(url, "eth_getBlockByNumber", {json::value("latest"), json::value(false)});
    if (!block) return std::unexpected(unreachable(Chain::Eth, block.error()));
    const auto* base_fee =
        block->is_object() ? block->as_object().if_contains("baseFeePerGas") : nullptr;
    auto base =
        base_fee && base_fee->is_string() ? parse_quantity(base_fee->as_string()) : std::nullopt;
    if (!base) return std::unexpected(unreachable(Chain::Eth, "no base fee in the latest block"));
    if (*chain_id > 0xffffffffULL || *nonce > 0xffffffffULL)
        return std::unexpected(unreachable(Chain::Eth, "implausible chain id or nonce"));

    EthTransfer tx;
    tx.chain_id = static_cast<std::uint64_t>(*chain_id);
    tx.nonce = static_cast<std::uint64_t>(*nonce);
    tx.max_priority_fee = *tip;
    // Room for the base fee to double before the transaction would stall.
    tx.max_fee = *base * 2 + *tip;
    std::copy(to->begin(), to->end(), tx.to.begin());
    const Wei most_fee = tx.max_fee * tx.gas;
    if (order.amount) {
        if (*order.amount + most_fee > *balance)
            return std::unexpected(
                SendRefusal{409, "The float's ether does not cover the amount and the network fee.",
                            "float.insufficient", json::object{{"coin", "ETH"}}});
        tx.value = *order.amount;
    } else {
        if (*balance <= most_fee)
            return std::unexpected(
                SendRefusal{409, "The float's ether does not cover the network fee.",
                            "float.insufficient_fee", json::object{{"coin", "ETH"}}});
        tx.value = *balance - most_fee;
    }
    auto cents = usd_cents(tx.value, 18, order.price);
    if (!cents)
        return std::unexpected(SendRefusal{409,
                                           "The dollar value of this withdrawal could not be "
                                           "figured, so nothing was sent.",
                                           ""});
    if (auto over = over_cap(order, *cents)) return std::unexpected(*over);
    auto raw = eth_sign_transfer(tx, key);
    if (!raw) return std::unexpected(SendRefusal{500, raw.error(), ""});
    auto sent = rpc(url, "eth_sendRawTransaction", {json::value("0x" + to_hex(*raw))});
    if (!sent) return std::unexpected(refused(Chain::Eth, sent.error()));
    // The fee at today's base fee; the node refunds what the cap left unused.
    const Wei fee = (*base + *tip) * tx.gas;
    return SendDone{eth_tx_hash(*raw), tx.value, fee, *cents, usd_cents(fee, 18, order.price)};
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

std::expected<SendDone, SendRefusal> send_native(const SendOrder& order,
                                                 std::span<const std::uint8_t> key) {
    switch (order.chain) {
        case Chain::Btc:
            return send_btc(order, key);
        case Chain::Eth:
            return send_eth(order, key);
        case Chain::Tron:
            break;
    }
    return std::unexpected(SendRefusal{409,
                                       "Sending from the float on Tron is not available in this "
                                       "version, so nothing was sent.",
                                       "float.send_unavailable"});
}

}  // namespace brevant::engine::float_wallet
