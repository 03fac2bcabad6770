/*
 * Prices and sends withdrawals of TRX and Tron tokens through a node's HTTP API. plan_tron does
 * the reading: balance, chain prices, the sender's resources, the destination account and the
 * latest block; from these it works out amount and fee and builds the transfer. estimate_tron
 * returns the fee part of such a plan, with a shortage as a warning. send_tron makes a new plan,
 * refuses on a warning, checks the order's cap, then signs and broadcasts. No plan is kept between
 * the two, so what is sent can differ from an earlier estimate.
 */
#include "float/tron_node.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <limits>

#include "float/chain_client.hpp"
#include "float/encoding.hpp"
#include "float/send_amounts.hpp"
#include "float/token.hpp"
#include "float/tron_tx.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {

// The energy estimate moves with the contract's state; the fee limit leaves this much room.
constexpr std::int64_t kEnergyMarginPercent = 25;
// Never let one transfer burn more than this for energy, whatever the node estimates.
constexpr std::int64_t kMaxFeeLimitSun = 200'000'000;
// Bandwidth counts the signed transaction (raw_data, then the 65-byte signature with its tag and
// length) and room for its result.
constexpr std::int64_t kSignatureBytes = 67;
constexpr std::int64_t kResultBytes = 64;
// Tron amounts are signed 64-bit numbers while Wei is wider, so this is the bound for narrowing
// one to the other.
constexpr std::int64_t kMaxAmount = std::numeric_limits<std::int64_t>::max();

// Forces the value into 0 to kMaxAmount: missing, non-integer and negative members give 0, and a
// number too large for int64 gives the maximum. A caller that must tell absence from zero has to
// check for itself.
std::int64_t int_member(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (v && v->is_int64()) return std::max<std::int64_t>(0, v->as_int64());
    if (v && v->is_uint64()) return kMaxAmount;
    return 0;
}

// What one withdrawal would do. For TRX, tx.amount and fee.amount end up equal; for a token,
// fee.amount is in the token's units while burn and activation are in sun, a millionth of a TRX.
struct Plan {
    TronTransfer tx;
    TronFee fee;
    Wei balance = 0;  // the float's TRX, in sun
};

// A Tron transaction names a recent block and is rejected if the chain does not know it, so this
// is read anew for each plan.
std::expected<TronRefBlock, std::string> latest_block(const std::string& url) {
    auto block = tron_post(url, "/wallet/getnowblock", json::object{});
    if (!block) return std::unexpected(block.error());
    const auto* id = block->if_contains("blockID");
    const auto* header = block->if_contains("block_header");
    const auto* raw =
        header && header->is_object() ? header->as_object().if_contains("raw_data") : nullptr;
    auto bytes = id && id->is_string() ? from_hex(std::string_view(id->as_string())) : std::nullopt;
    // The size must be exactly 32 bytes because the id is copied into a fixed array next.
    if (!bytes || bytes->size() != 32 || !raw || !raw->is_object())
        return std::unexpected(std::string("the latest block has no id or header"));
    TronRefBlock ref;
    std::copy(bytes->begin(), bytes->end(), ref.id.begin());
    ref.number = int_member(raw->as_object(), "number");
    ref.timestamp = int_member(raw->as_object(), "timestamp");
    // int_member turns a missing member into 0, so this test also catches a header without a
    // height or time.
    if (ref.number <= 0 || ref.timestamp <= 0)
        return std::unexpected(std::string("the latest block has no height or time"));
    return ref;
}

// With "visible" set, the node takes addresses in Base58 form and not as hexadecimal.
std::expected<json::object, std::string> account(const std::string& url, const std::string& who,
                                                 std::string_view path) {
    return tron_post(url, path, json::object{{"address", who}, {"visible", true}});
}

std::string shortage_warning(std::string_view coin) {
    return fmt::format("The float's {} does not cover this withdrawal and its network fee.", coin);
}

// Everything both the estimate and the sending read from the node, and the transfer they build.
std::expected<Plan, SendRefusal> plan_tron(const SendOrder& order) {
    const auto& url = order.node_url;
    const Token* token = find_token(order.coin);
    // Both addresses are decoded before the first request, so a mistyped destination is refused
    // without asking the node.
    auto owner = address_bytes(Chain::Tron, order.from_address);
    auto to = address_bytes(Chain::Tron, order.to_address);
    if (!owner || !to)
        return std::unexpected(SendRefusal{400, "The destination is not a Tron address.",
                                           "float.bad_address", json::object{{"chain", "TRON"}}});
    Plan plan;
    plan.tx.owner = *owner;
    plan.tx.to = *to;
    auto own = account(url, order.from_address, "/wallet/getaccount");
    if (!own) return std::unexpected(node_unreachable(Chain::Tron, own.error()));
    plan.balance = static_cast<Wei>(int_member(*own, "balance"));
    auto params = tron_post(url, "/wallet/getchainparameters", json::object{});
    if (!params) return std::unexpected(node_unreachable(Chain::Tron, params.error()));
    auto prices = tron_prices(*params);
    if (!prices) return std::unexpected(node_unreachable(Chain::Tron, prices.error()));
    auto resources = account(url, order.from_address, "/wallet/getaccountresource");
    if (!resources) return std::unexpected(node_unreachable(Chain::Tron, resources.error()));
    // Each allowance is held at 0 on its own before they are added, so overuse of one does not eat
    // into the other: 600 with 700 used gives 0, 1000 with 200 used gives 800, and the sum is 800.
    const std::int64_t free_bytes =
        std::max<std::int64_t>(
            0, int_member(*resources, "freeNetLimit") - int_member(*resources, "freeNetUsed")) +
        std::max<std::int64_t>(
            0, int_member(*resources, "NetLimit") - int_member(*resources, "NetUsed"));
    const std::int64_t own_energy = std::max<std::int64_t>(
        0, int_member(*resources, "EnergyLimit") - int_member(*resources, "EnergyUsed"));
    auto dest = account(url, order.to_address, "/wallet/getaccount");
    if (!dest) return std::unexpected(node_unreachable(Chain::Tron, dest.error()));
    // A destination that never received anything has no account: the node answers {}.
    const bool new_account = dest->empty();
    auto ref = latest_block(url);
    if (!ref) return std::unexpected(node_unreachable(Chain::Tron, ref.error()));
    plan.tx.ref = *ref;
    // Takes the later of the block's time and the local clock, so a clock running behind cannot
    // date the transaction before the block it refers to.
    plan.tx.now_ms = std::max<std::int64_t>(ref->timestamp,
                                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count());

    if (token) {
        auto held = tron_token_balance(url, token->contract, order.from_address);
        if (!held) return std::unexpected(node_unreachable(Chain::Tron, held.error()));
        // An order without an amount sends the whole holding. An empty holding is then caught by
        // the zero test below.
        plan.fee.amount = order.amount ? *order.amount : *held;
        if (plan.fee.amount == 0 || plan.fee.amount > *held)
            return std::unexpected(short_of(order.coin, "float.insufficient_token"));
        // Must come before the cast to int64 further down, which would otherwise change the
        // amount.
        if (plan.fee.amount > static_cast<Wei>(kMaxAmount))
            return std::unexpected(short_of(order.coin, "float.insufficient_token"));
        plan.tx.contract = address_bytes(Chain::Tron, token->contract);
        plan.tx.amount = static_cast<std::int64_t>(plan.fee.amount);
        // The trial runs the transfer on the node without broadcasting it, to learn its energy.
        // The function is named there as text, so the 4-byte selector is cut off and just the two
        // 32-byte words are sent as the parameter.
        const auto call = token_transfer_call(*to, plan.fee.amount);
        auto trial = tron_post(url, "/wallet/triggerconstantcontract",
                               json::object{{"owner_address", order.from_address},
                                            {"contract_address", token->contract},
                                            {"function_selector", "transfer(address,uint256)"},
                                            {"parameter", to_hex(std::span(call).subspan(4))},
                                            {"visible", true}});
        if (!trial) return std::unexpected(node_unreachable(Chain::Tron, trial.error()));
        const auto* result = trial->if_contains("result");
        const auto* ok =
            result && result->is_object() ? result->as_object().if_contains("result") : nullptr;
        plan.fee.energy = int_member(*trial, "energy_used") + int_member(*trial, "energy_penalty");
        // A transfer without a true result is refused, and so is one without an energy count,
        // since a missing count reads as 0.
        if (!ok || !ok->is_bool() || !ok->as_bool() || plan.fee.energy <= 0)
            return std::unexpected(
                node_refused(Chain::Tron, "the token transfer would fail on the chain"));
        // Energy the float already has is used first and the rest is burned: 65,000 needed with
        // 15,000 available at 100 sun burns 50,000 * 100 = 5,000,000 sun, or 5 TRX.
        const std::int64_t energy_burn =
            std::max<std::int64_t>(0, plan.fee.energy - own_energy) * prices->energy;
        plan.fee.burn = static_cast<Wei>(energy_burn);
        // The limit covers all the energy, not just the burned part, plus the margin: 65,000
        // becomes 81,250, and at 100 sun that makes 8,125,000 sun. Multiplying before dividing
        // keeps the integer result exact to the unit. The burn shown to the user stays without the
        // margin.
        const std::int64_t with_margin = plan.fee.energy * (100 + kEnergyMarginPercent) / 100;
        plan.tx.fee_limit = std::min(kMaxFeeLimitSun, with_margin * prices->energy);
    } else {
        // Sized now; the amount is settled once the fee is known.
        plan.tx.amount =
            order.amount
                ? static_cast<std::int64_t>(std::min(*order.amount, static_cast<Wei>(kMaxAmount)))
                : static_cast<std::int64_t>(plan.balance);
        // Set for TRX transfers alone. A token balance lives in the contract's storage, so sending
        // a token does not create an account for the receiver.
        if (new_account) plan.fee.activation = static_cast<Wei>(prices->new_account);
    }
    // Activating an account pays for its own bandwidth; otherwise the free allowance is used
    // when it covers the whole transaction, else every byte burns.
    Bytes framed;
    // raw_data is field 1 of the signed transaction, so framing it adds its tag and length to the
    // count. When all TRX is sent, the amount encoded here is still the full balance; the final
    // one is no larger, so its varint is no longer and the size is not understated.
    pb_bytes_field(framed, 1, tron_raw_data(plan.tx));
    const auto bytes = static_cast<std::int64_t>(framed.size()) + kSignatureBytes + kResultBytes;
    // The allowance covers the whole transaction or none of it. With 266 bytes and 200 free, all
    // 266 are burned, not the missing 66; at 1000 sun a byte that is 266,000 sun.
    if (plan.fee.activation == 0 && bytes > free_bytes)
        plan.fee.burn += static_cast<Wei>(bytes * prices->bandwidth);

    const Wei trx_fee = plan.fee.burn + plan.fee.activation;
    // Fees are paid in TRX even for a token, so there the TRX balance has to cover the fee alone.
    // A shortage is a warning and not an error, which lets an estimate still show its figures.
    if (token) {
        if (plan.balance < trx_fee) plan.fee.warnings.push_back(shortage_warning("TRX"));
    } else if (order.amount) {
        plan.fee.amount = *order.amount;
        if (plan.balance < plan.fee.amount + trx_fee)
            plan.fee.warnings.push_back(shortage_warning("TRX"));
    } else {
        // Sending everything means the balance less the fee: 10,000,000 sun with a fee of 266,000
        // sends 9,734,000. The comparison keeps the subtraction from going below zero.
        plan.fee.amount = plan.balance > trx_fee ? plan.balance - trx_fee : 0;
        if (plan.fee.amount == 0) plan.fee.warnings.push_back(shortage_warning("TRX"));
    }
    // Replaces the provisional amount used for sizing. Without this, sending everything would try
    // to transfer the full balance and leave nothing for the fee.
    if (!token) plan.tx.amount = static_cast<std::int64_t>(plan.fee.amount);
    return plan;
}

// The node hex-encodes its error text: "4f4b" reads as "OK". Text that is not hexadecimal is
// passed on as it is. Both are limited to 200 characters, and decoding drops whatever is not
// printable ASCII.
std::string hex_text(std::string_view hex) {
    auto bytes = from_hex(hex);
    if (!bytes) return std::string(hex.substr(0, 200));
    std::string out;
    for (auto b : *bytes)
        if (b >= 0x20 && b < 0x7f && out.size() < 200) out += static_cast<char>(b);
    return out;
}

}  // namespace

std::expected<TronPrices, std::string> tron_prices(const json::object& answer) {
    const auto* list = answer.if_contains("chainParameter");
    if (!list || !list->is_array()) return std::unexpected(std::string("no chain parameters"));
    // Optionals separate a parameter listed at 0, which is a valid price, from one not listed,
    // which makes the whole answer an error.
    std::optional<std::int64_t> energy, bandwidth, account_fee, system_fee;
    for (const auto& item : list->as_array()) {
        const auto* o = item.if_object();
        const auto* key = o ? o->if_contains("key") : nullptr;
        if (!key || !key->is_string()) continue;
        // A parameter at 0 comes without its value.
        const std::int64_t value = int_member(*o, "value");
        if (key->as_string() == "getEnergyFee") energy = value;
        if (key->as_string() == "getTransactionFee") bandwidth = value;
        if (key->as_string() == "getCreateAccountFee") account_fee = value;
        if (key->as_string() == "getCreateNewAccountFeeInSystemContract") system_fee = value;
    }
    if (!energy || !bandwidth || !account_fee || !system_fee)
        return std::unexpected(std::string("the energy and bandwidth prices are missing"));
    // Activating an account costs both creation fees together: 100,000 and 1,000,000 sun would
    // make 1,100,000.
    return TronPrices{*energy, *bandwidth, *account_fee + *system_fee};
}

// Runs the same plan as a real sending but needs no key and broadcasts nothing. A shortage comes
// back inside the fee's warnings, so callers must look there as well as at the error.
std::expected<TronFee, SendRefusal> estimate_tron(const SendOrder& order) {
    auto plan = plan_tron(order);
    if (!plan) return std::unexpected(plan.error());
    return std::move(plan->fee);
}

// The refusals for shortage and cap come before signing, so `key` is not used for an order that
// fails them.
std::expected<SendDone, SendRefusal> send_tron(const SendOrder& order,
                                               std::span<const std::uint8_t> key) {
    auto plan = plan_tron(order);
    if (!plan) return std::unexpected(plan.error());
    const bool token = find_token(order.coin) != nullptr;
    const Wei trx_fee = plan->fee.burn + plan->fee.activation;
    // The plan adds warnings for a TRX shortage and nothing else, so a warning can be answered as
    // one. With a token, or when all TRX is sent, it is the fee that is lacking; with a stated TRX
    // amount it is amount and fee together.
    if (!plan->fee.warnings.empty())
        return std::unexpected(short_of(
            "TRX", token || !order.amount ? "float.insufficient_fee" : "float.insufficient"));
    // The amount is passed with its own coin's decimals and the fee with TRX's 6, since the two
    // can be in different coins.
    auto cents =
        within_cap(order, plan->fee.amount, coin_decimals(order.coin).value_or(6), trx_fee, 6);
    if (!cents) return std::unexpected(cents.error());
    // Kept for the end, because the transaction id must come from the very bytes that were signed.
    const auto raw = tron_raw_data(plan->tx);
    auto signed_tx = tron_sign(raw, key);
    if (!signed_tx) return std::unexpected(SendRefusal{500, signed_tx.error(), ""});
    auto sent = tron_post(order.node_url, "/wallet/broadcasthex",
                          json::object{{"transaction", to_hex(*signed_tx)}});
    if (!sent) return std::unexpected(node_refused(Chain::Tron, sent.error()));
    const auto* accepted = sent->if_contains("result");
    // An answered request is not yet an accepted transaction: the node reports a rejection in the
    // body, with a code and a message. A missing result counts as a rejection.
    if (!accepted || !accepted->is_bool() || !accepted->as_bool()) {
        const auto* code = sent->if_contains("code");
        const auto* message = sent->if_contains("message");
        std::string why = code && code->is_string() ? std::string(code->as_string()) : "refused";
        if (message && message->is_string())
            why += ": " + hex_text(std::string_view(message->as_string()));
        return std::unexpected(node_refused(Chain::Tron, why));
    }
    // The id is a hash of raw_data without the signature, so it is computed here and not taken
    // from the answer. The fee reported is the planned one, not what the chain finally charged.
    return SendDone{to_hex(tron_txid(raw)), plan->fee.amount, trx_fee, *cents,
                    usd_cents(trx_fee, 6, order.fee_price)};
}

}  // namespace brevant::engine::float_wallet
