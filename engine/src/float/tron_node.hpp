#pragma once
// Sending TRX and USDT (TRC-20) from the float through the Tron HTTP API node in the settings,
// and estimating what a transfer burns: the chain's prices of energy and bandwidth, the energy a
// TRC-20 transfer uses (triggerconstantcontract), the float's free resources, and whether the
// destination still has to be activated. Blocking: run it on the pool.
#include <boost/json/object.hpp>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "float/withdrawal.hpp"

namespace brevant::engine::float_wallet {

// The chain parameters a fee needs, in sun.
struct TronPrices {
    std::int64_t energy = 0;       // per unit of energy burned
    std::int64_t bandwidth = 0;    // per byte of bandwidth burned
    std::int64_t new_account = 0;  // activating an account by a transfer, all told
};
// Read from a /wallet/getchainparameters answer.
std::expected<TronPrices, std::string> tron_prices(const boost::json::object& answer);

struct TronFee {
    Wei amount = 0;           // what the transfer sends, in the coin's units
    Wei burn = 0;             // sun burned for bandwidth and energy
    std::int64_t energy = 0;  // energy the transfer uses (0 for TRX)
    Wei activation = 0;       // sun burned to activate a new destination
    std::vector<std::string> warnings;
};

// What a withdrawal would burn, read from the node; shortages come back as warnings.
std::expected<TronFee, SendRefusal> estimate_tron(const SendOrder& order);
// Builds, checks (balance, daily cap), signs and broadcasts; recorded by the caller only when the
// node accepted it.
std::expected<SendDone, SendRefusal> send_tron(const SendOrder& order,
                                               std::span<const std::uint8_t> key);

}  // namespace brevant::engine::float_wallet
