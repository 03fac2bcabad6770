/*
 * Maps the float's coins to chains and to the exchange's network and currency names, and turns the
 * exchange's JSON answers into deposit address candidates. read_deposit_addresses keeps entries
 * that fit the requested chain and have a valid address; candidate_json then writes one candidate
 * out as JSON. The functions share only the constant coin list and make no network calls.
 */
#include "float/kucoin_destination.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {

// The order here is the order coins_of_chain returns.
constexpr std::array<std::string_view, 8> kFloatCoins = {"BTC",  "ETH", "USDC", "USDT",
                                                         "PAXG", "AVA", "TRX",  "USDT-TRC20"};

// Any other name falls through to Eth, so this is meaningful only for names in kFloatCoins.
Chain chain_of(std::string_view coin) {
    if (coin == "BTC") return Chain::Btc;
    if (coin == "TRX" || coin == "USDT-TRC20") return Chain::Tron;
    return Chain::Eth;
}

// Integers are turned into text, so an id sent as a number reads the same as one sent as a string.
// A missing key, null or any other type gives an empty string.
std::string text_of(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return {};
    if (v->is_string()) return std::string(v->as_string());
    if (v->is_int64()) return std::to_string(v->as_int64());
    if (v->is_uint64()) return std::to_string(v->as_uint64());
    return {};
}

}  // namespace

std::string_view kucoin_network(Chain chain) {
    switch (chain) {
        case Chain::Btc:
            return "bech32";
        case Chain::Tron:
            return "trx";
        case Chain::Eth:
            break;
    }
    return "eth";
}

// Both USDT forms share one currency name, so the network has to tell them apart.
std::string kucoin_currency(std::string_view coin) {
    return coin == "USDT-TRC20" ? std::string("USDT") : std::string(coin);
}

std::vector<std::string_view> coins_of_chain(Chain chain) {
    std::vector<std::string_view> out;
    for (auto coin : kFloatCoins)
        if (chain_of(coin) == chain) out.push_back(coin);
    return out;
}

// Searches the list instead of asking chain_of, which would place an unknown coin on Eth.
bool coin_on_chain(std::string_view coin, Chain chain) {
    const auto coins = coins_of_chain(chain);
    return std::find(coins.begin(), coins.end(), coin) != coins.end();
}

// Takes a single object or an array of them; other JSON yields no candidates.
std::vector<KucoinCandidate> read_deposit_addresses(const json::value& data, Chain chain,
                                                    std::string_view coin) {
    std::vector<const json::object*> entries;
    if (data.is_object()) entries.push_back(&data.get_object());
    if (data.is_array())
        for (const auto& v : data.get_array())
            if (v.is_object()) entries.push_back(&v.get_object());
    const auto network = kucoin_network(chain);
    std::vector<KucoinCandidate> out;
    for (const auto* e : entries) {
        // Older answers name the network as "chain", newer ones as "chainId".
        auto named = text_of(*e, "chainId");
        if (named.empty()) named = text_of(*e, "chain");
        std::transform(named.begin(), named.end(), named.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // An entry that names no network is kept, and its address must still pass
        // normalise_address for this chain.
        if (!named.empty() && named != network) continue;
        auto address = normalise_address(chain, text_of(*e, "address"));
        if (!address) continue;
        // Compares normalised addresses, so two spellings that normalise alike count once; the
        // first entry's memo is kept.
        const bool seen = std::any_of(out.begin(), out.end(),
                                      [&](const auto& c) { return c.address == *address; });
        if (seen) continue;
        // already_linked starts as false; nothing here looks up existing links.
        out.push_back(KucoinCandidate{chain, std::string(coin), std::string(network), *address,
                                      text_of(*e, "memo"), false});
    }
    return out;
}

std::string account_uid(const json::value& data) {
    return data.is_object() ? text_of(data.get_object(), "uid") : std::string();
}

// Chain is written as the enum's number, so renumbering Chain would change this output.
json::object candidate_json(const KucoinCandidate& c) {
    return json::object{{"Chain", static_cast<int>(c.chain)},
                        {"Asset", c.asset},
                        {"NetworkId", c.network_id},
                        {"Address", c.address},
                        {"Memo", c.memo},
                        {"AlreadyLinked", c.already_linked}};
}

}  // namespace brevant::engine::float_wallet
