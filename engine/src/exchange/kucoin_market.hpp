#pragma once
// The exchange's public market data: instruments of both markets, tickers, 24-hour statistics and
// candles. Request building and answer reading only; pure.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/kucoin_request.hpp"

namespace brevant::engine::exchange {

Call spot_symbols_call();
Call futures_contracts_call();
Call ticker_call(Market market, std::string_view symbol);
Call stats_call(std::string_view symbol);

// Candle sizes both markets know, in minutes.
inline constexpr int kCandleMinutes[] = {1, 5, 15, 30, 60, 240, 1440, 10080};
// Candles of `minutes` between two UTC times in seconds; nullopt for a size the exchange lacks.
std::expected<Call, std::string> candles_call(Market market, std::string_view symbol, int minutes,
                                              long long from_s, long long to_s);

struct Candle {
    long long time_s = 0;  // opening time, UTC
    std::string open, high, low, close, volume;
};
// Oldest first. Spot rows read [time s, open, close, high, low, volume, turnover]; futures rows
// [time ms, open, high, low, close, volume].
std::vector<Candle> parse_candles(Market market, const boost::json::value& data);

// The instruments of one base asset in both markets, as the order dialogs read them. The
// futures side calls bitcoin "XBT".
boost::json::object instruments(std::string_view base_asset, const boost::json::value& symbols,
                                const boost::json::value& contracts);

// One symbol's 24-hour statistics.
boost::json::object stats_row(const boost::json::value& data);

}  // namespace brevant::engine::exchange
