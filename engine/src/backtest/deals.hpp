#pragma once
// Reading the tester's deal list: nets, trade deals and the closed-trade results that Monte Carlo
// resamples.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <vector>

namespace brevant::engine::backtest {

// A number, or a text holding one; anything else is NaN.
double number_of(const boost::json::value* v);

// profit + commission + swap + fee, each missing part counting 0.
double deal_net(const boost::json::object& deal);
bool is_trade_deal(const boost::json::object& deal);    // type BUY or SELL
bool is_closing_deal(const boost::json::object& deal);  // entry OUT, INOUT or OUT_BY

// One result per closing trade deal, in deal order. The costs booked on a position's opening deal
// (commission mostly) are carried into the first deal that closes it, so the results add up to
// the run's trading net.
std::vector<double> closed_trade_results(const boost::json::array& deals);

}  // namespace brevant::engine::backtest
