#pragma once
// Sending from the float through the chain node set in the settings: read what the node knows
// (outputs and fee rates, nonce and fees, or the latest block and energy), build, check the daily
// cap against the amount and the network fee together, sign, broadcast.
// Blocking: run it on the pool. Nothing is signed before every check passed, and a refusal
// means the node took nothing.
#include <boost/json/object.hpp>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "float/addresses.hpp"
#include "float/eth_tx.hpp"

namespace brevant::engine::float_wallet {

struct SendOrder {
    Chain chain = Chain::Btc;
    std::string coin;           // BTC, ETH, a token, TRX
    std::optional<Wei> amount;  // base units of the coin; nullopt sends the whole balance
    std::string to_address;
    std::string from_address;
    std::string node_url;
    std::string price;       // dollars per coin
    std::string fee_price;   // dollars per coin of the chain's fee coin
    Wei cap_left_cents = 0;  // what the daily cap still allows today
    Wei cap_cents = 0;
};

struct SendDone {
    std::string tx_hash;
    Wei amount = 0;
    Wei fee = 0;        // in the chain's fee coin's base units
    Wei usd_cents = 0;  // what leaves the float in dollars: the amount and the fee
    std::optional<Wei> fee_usd_cents;
};

struct SendRefusal {
    int status = 409;
    std::string detail;
    std::string code;  // empty for faults the user cannot act on
    boost::json::object params = {};
};

// Decimals of a chain's native coin.
int native_decimals(Chain chain);

// Any of the float's coins, with the key of its chain.
std::expected<SendDone, SendRefusal> send_withdrawal(const SendOrder& order,
                                                     std::span<const std::uint8_t> key);

// The refusals every chain's sending shares.
SendRefusal node_unreachable(Chain chain, const std::string& why);
SendRefusal node_refused(Chain chain, const std::string& why);
SendRefusal no_dollar_value();
SendRefusal short_of(std::string_view coin, std::string_view code);
// The amount's and the fee's dollars together, or the refusal when they pass what is left today.
std::expected<Wei, SendRefusal> within_cap(const SendOrder& order, Wei amount, int decimals,
                                           Wei fee, int fee_decimals);

// Pure readers of the node answers, apart for testing.
std::expected<std::uint64_t, std::string> esplora_fee_rate(std::string_view answer);

}  // namespace brevant::engine::float_wallet
