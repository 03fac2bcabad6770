#pragma once
// What the market scan asks the exchange and how it reads the answers: the listed USDT pairs, the
// perpetual contracts, and per coin its candles, order book and funding. Pure.
#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange/kucoin_request.hpp"
#include "market_scan/scan_rules.hpp"

namespace brevant::engine::market_scan {

// A spot pair quoted in USDT, as the all-tickers answer lists it.
struct Listing {
    std::string base;       // "SOL"
    std::string pair;       // "SOL-USDT"
    std::string last_text;  // the last price as the exchange wrote it
    double last = 0;
    std::optional<double> change24h{}, quote_volume{};
};

struct Perpetual {
    std::string symbol;  // "SOLUSDTM"
    std::optional<double> open_interest{}, volume24h{}, funding{};
};

exchange::Call all_tickers_call();
exchange::Call book_call(const std::string& pair);
exchange::Call funding_call(const std::string& contract);

// Pairs quoted in USDT with a price, leaving out stablecoins, leveraged tokens and pairs the
// symbol list marks as not trading; highest 24-hour quote volume first.
std::vector<Listing> listings(const boost::json::value& tickers, const boost::json::value& symbols);
// USDT-margined perpetual contracts by the spot name of their base ("XBT" is "BTC").
std::map<std::string, Perpetual> perpetuals(const boost::json::value& contracts);

// The coins to scan: held coins first, then the rest by volume, `size` in all.
std::vector<Listing> universe(const std::vector<Listing>& listed, const std::set<std::string>& held,
                              int size);

// Closed daily candles (those whose day ended by `now_s`) with their quote turnover.
std::vector<DayBar> closed_days(const boost::json::value& data, long long now_s);
// Closes of the closed candles of `seconds` each.
std::vector<double> closed_closes(const boost::json::value& data, long long seconds,
                                  long long now_s);
void read_book(const boost::json::value& data, std::vector<BookLevel>& bids,
               std::vector<BookLevel>& asks);
std::optional<double> funding_rate(const boost::json::value& data);

std::optional<double> number_of(const boost::json::value* v);

}  // namespace brevant::engine::market_scan
