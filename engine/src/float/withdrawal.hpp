#pragma once
// Sending from the float through the chain node set in the settings: read what the node knows
// (outputs and fee rates, or nonce and fees), build, check the daily cap, sign, broadcast.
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
    std::optional<Wei> amount;  // base units; nullopt sends the whole balance
    std::string to_address;
    std::string from_address;
    std::string node_url;
    std::string price;       // dollars per coin
    Wei cap_left_cents = 0;  // what the daily cap still allows today
    Wei cap_cents = 0;
};

struct SendDone {
    std::string tx_hash;
    Wei amount = 0;
    Wei fee = 0;  // in the chain's coin's base units
    Wei usd_cents = 0;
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

std::expected<SendDone, SendRefusal> send_native(const SendOrder& order,
                                                 std::span<const std::uint8_t> key);

// Pure readers of the node answers, apart for testing.
std::expected<std::uint64_t, std::string> esplora_fee_rate(std::string_view answer);

}  // namespace brevant::engine::float_wallet
