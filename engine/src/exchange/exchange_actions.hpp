#pragma once
// The screens' order actions checked and turned into exchange orders before anything is sent.
// Pure: a refusal is the sentence the UI shows, with its code.
#include <boost/json/object.hpp>
#include <expected>
#include <map>
#include <string>

#include "wallets/decimal.hpp"

namespace brevant::engine::exchange {

struct Refusal {
    std::string sentence;
    std::string code;
    boost::json::object params;
};

using QueryMap = std::map<std::string, std::string>;

struct ReduceFutures {
    std::string symbol;
    wallets::Decimal quantity;  // signed lots: above zero long, below zero short
    bool cross_margin = true;
    std::string leverage = "1";
    int parts = 2;
};

struct ReduceSpot {
    std::string asset;
    wallets::Decimal quantity;
    int parts = 2;
};

std::expected<ReduceFutures, Refusal> parse_reduce_futures(const QueryMap& query);
std::expected<ReduceSpot, Refusal> parse_reduce_spot(const QueryMap& query);
std::expected<std::string, Refusal> parse_order_id(const QueryMap& query);

// A market order against the position, reduce-only, of one part rounded down to the lot size.
std::expected<boost::json::object, Refusal> futures_reduce_order(const ReduceFutures& reduce,
                                                                 const wallets::Decimal& lot_size);
// A market sell of one part rounded down to the increment, refused below the minimum size.
std::expected<boost::json::object, Refusal> spot_reduce_order(const ReduceSpot& reduce,
                                                              const wallets::Decimal& increment,
                                                              const wallets::Decimal& min_size);

}  // namespace brevant::engine::exchange
