#pragma once
// Reading the exchange's answers into the rows and figures the screens show. Pure; numbers stay
// decimal text as the exchange sent them, sums are exact decimals.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "wallets/decimal.hpp"

namespace brevant::engine::exchange {

inline constexpr std::string_view kSuccessCode = "200000";
inline constexpr std::string_view kTimestampRejectedCode = "400002";
inline constexpr std::string_view kTooManyRequestsCode = "429000";

struct ExchangeError {
    std::string code;     // the exchange's code, or "http {status}"
    std::string message;  // the exchange's own message
};

// The `data` of a successful answer, or the exchange's error.
std::expected<boost::json::value, ExchangeError> unwrap(long http_status, std::string_view body);

// A number or numeric text as decimal text ("" when neither).
std::string number_text(const boost::json::value* v);
std::optional<wallets::Decimal> decimal_of(const boost::json::value* v);

bool is_stablecoin(std::string_view asset);

// Spot holdings: main and trade accounts summed per currency, zero balances left out.
boost::json::array spot_holding_rows(const boost::json::value& accounts);
// Active orders of either market (the `items` of a page or a plain list).
boost::json::array order_rows(const boost::json::value& orders, std::string_view kind);
boost::json::array futures_position_rows(const boost::json::value& positions);

struct UsdtQuote {
    wallets::Decimal last;
    wallets::Decimal change;  // over 24 hours
};
// The last prices of the spot tickers quoted in USDT, by base asset.
std::map<std::string, UsdtQuote> usdt_quotes(const boost::json::value& tickers);

// The balance statistics of one provider from its spot accounts, the spot tickers and the
// futures account overview (null when not known).
boost::json::object balance_statistics(const boost::json::value& accounts,
                                       const boost::json::value& tickers,
                                       const boost::json::value& futures_overview);

// `quantity` rounded down to a multiple of `increment` (nullopt for a non-positive increment).
std::optional<wallets::Decimal> floor_to_increment(const wallets::Decimal& quantity,
                                                   const wallets::Decimal& increment);

}  // namespace brevant::engine::exchange
