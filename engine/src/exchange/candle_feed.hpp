#pragma once
// Exchange candles kept in the vault's price history, so the forecast screens read exchange
// symbols like any imported series. Candles are stored under the exchange's own symbol name:
// spot pairs as "BTC-USDT", futures contracts as "XBTUSDTM".
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/services.hpp"
#include "exchange/kucoin_request.hpp"
#include "forecast/bars.hpp"
#include "forecast/timeframe.hpp"

namespace brevant::engine::exchange {

// How many candles one refresh asks for at most: the smaller page of the two markets.
inline constexpr std::int64_t kCandlesPerFetch = 500;

// The market a symbol name belongs to: a pair with a dash is spot, an upper-case contract ending
// in "USDTM", "USDCM" or "USDM" is futures; anything else is not the exchange's.
std::optional<Market> exchange_market_of(std::string_view symbol);

// The candle size, in minutes, fetched for a timeframe: its own, or daily candles where the
// vault's own weekly and monthly buckets are built from them.
int candle_minutes_for(const forecast::Timeframe& tf);

// Candles as stored bars: prices to 1e-8 (finer digits rounded), volume to whole units; a candle
// whose prices cannot be read is left out.
std::vector<forecast::StoredBar> stored_bars(Market market, const boost::json::value& data);

// Fetches the candles of `symbol` newer than the stored ones and stores them, when the symbol is
// the exchange's and its address is set. Best effort: a failure is logged and the stored history
// is served as it is. Only closed candles are stored, so a stored bar never changes later.
// The arguments are references: they must outlive the await.
boost::asio::awaitable<void> refresh_exchange_candles(Services& s, const std::string& symbol,
                                                      const forecast::Timeframe& tf);

}  // namespace brevant::engine::exchange
