#pragma once
// The user's own KuCoin deposit addresses as withdrawal destinations of the float: which KuCoin
// currency and network each float coin uses, and the exchange's deposit-address answers read into
// candidates. Pure: no network, no vault.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "float/addresses.hpp"

namespace brevant::engine::float_wallet {

struct KucoinCandidate {
    Chain chain = Chain::Btc;
    std::string asset;       // the float's coin ("USDT-TRC20")
    std::string network_id;  // the exchange's chain id ("trx")
    std::string address;     // in the float's normal form
    std::string memo;        // empty when deposits need none
    bool already_linked = false;
};

// The exchange's chain id for deposits on a float chain: "bech32", "eth" or "trx".
std::string_view kucoin_network(Chain chain);
// The exchange's currency of a float coin ("USDT-TRC20" is its "USDT").
std::string kucoin_currency(std::string_view coin);
// The float's coins on a chain, in the float's order.
std::vector<std::string_view> coins_of_chain(Chain chain);
bool coin_on_chain(std::string_view coin, Chain chain);

// The deposit addresses in an answer's data (a list, one address object, or null) for `coin` on
// `chain`: entries of another network and addresses that are not valid on the chain are left
// out, and each address is listed once.
std::vector<KucoinCandidate> read_deposit_addresses(const boost::json::value& data, Chain chain,
                                                    std::string_view coin);

// The account's UID from the exchange's API-key answer, or empty.
std::string account_uid(const boost::json::value& data);

boost::json::object candidate_json(const KucoinCandidate& c);

}  // namespace brevant::engine::float_wallet
