#pragma once
// Paying a THORChain swap from the float's bitcoin: the amount to the venue's inbound address,
// the memo in an OP_RETURN output, the change back to the float. Blocking: run it on the pool.
// A refusal means the node took nothing.
#include <expected>
#include <span>
#include <string>

#include "float/withdrawal.hpp"

namespace brevant::engine::float_wallet {

struct BtcSwapPayment {
    std::string node_url;
    std::string from_address;  // the float's own, where the change goes
    std::string inbound_address;
    std::string memo;
    std::uint64_t amount = 0;  // satoshis
};

struct BtcSwapSent {
    std::string txid;
    std::uint64_t fee = 0;
};

// The most the float's confirmed bitcoin pays into a swap once the network fee (with a memo of the
// longest size) is taken out; otherwise why the node could not tell.
std::expected<std::uint64_t, std::string> btc_swap_spendable(const std::string& node_url,
                                                             const std::string& from_address);

std::expected<BtcSwapSent, SendRefusal> send_btc_swap(const BtcSwapPayment& payment,
                                                      std::span<const std::uint8_t> key);

}  // namespace brevant::engine::float_wallet
