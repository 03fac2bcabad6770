#pragma once
// A new order from the order dialog, checked against the market before anything is sent, and
// turned into the exchange's order with sizes rounded to the instrument's increments. Pure.
#include <boost/json/object.hpp>
#include <expected>
#include <optional>
#include <string>

#include "exchange/exchange_actions.hpp"
#include "exchange/kucoin_request.hpp"
#include "wallets/decimal.hpp"

namespace brevant::engine::exchange {

inline constexpr int kMaxLeverage = 125;

struct OrderRequest {
    Market market = Market::Spot;
    std::string symbol;
    std::string side;  // "buy" or "sell"
    std::string kind;  // "limit", "stop" or "market"
    std::optional<wallets::Decimal> price;
    wallets::Decimal quantity;  // in the base asset
    std::optional<wallets::Decimal> stop_loss;
    std::optional<wallets::Decimal> take_profit;
    int leverage = 1;
    bool cross_margin = true;
};

std::expected<OrderRequest, Refusal> parse_order_request(const boost::json::object& body);

struct SpotRules {
    wallets::Decimal base_increment;
    wallets::Decimal base_min;
    wallets::Decimal price_increment;
};

struct FuturesRules {
    wallets::Decimal multiplier;  // base asset per contract; negative for inverse contracts
    wallets::Decimal lot_size;
    wallets::Decimal tick_size;
    bool inverse = false;
};

struct BuiltOrder {
    std::string path;  // where it is posted
    boost::json::object order;
    bool levels_dropped = false;  // stop loss or take profit given but not attachable
};

std::expected<BuiltOrder, Refusal> build_spot_order(const OrderRequest& request,
                                                    const SpotRules& rules,
                                                    const wallets::Decimal& last_price);
std::expected<BuiltOrder, Refusal> build_futures_order(const OrderRequest& request,
                                                       const FuturesRules& rules,
                                                       const wallets::Decimal& last_price);

}  // namespace brevant::engine::exchange
