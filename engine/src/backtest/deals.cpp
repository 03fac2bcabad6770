/*
 * Reduces a loosely typed deal list to one result per closed trade. Type and entry texts are
 * compared in upper case, amounts may be numbers or numeric text, and unreadable parts drop out
 * instead of failing the list. The pass over the deals keeps a running map of opening costs by
 * position, so an opening deal has to come before the deal that closes it.
 */
#include "backtest/deals.hpp"

#include <boost/json/string.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace brevant::engine::backtest {

namespace {

std::string upper_text(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v || !v->is_string()) return {};
    std::string s(v->as_string());
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Leading spaces are skipped and text after the number is ignored, so " 12.5 USD" gives 12.5; a
// text outside double's range gives NaN.
double number_of(const boost::json::value* v) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (!v) return nan;
    if (v->is_double()) return v->as_double();
    if (v->is_int64()) return static_cast<double>(v->as_int64());
    if (v->is_uint64()) return static_cast<double>(v->as_uint64());
    if (v->is_string()) {
        const auto& s = v->as_string();
        double out = nan;
        const char* b = s.data();
        const char* e = b + s.size();
        while (b < e && *b == ' ') ++b;
        auto [p, ec] = std::from_chars(b, e, out);
        if (ec != std::errc() || p == b) return nan;
        return out;
    }
    return nan;
}

double deal_net(const boost::json::object& deal) {
    double sum = 0;
    for (auto key : {"profit", "commission", "swap", "fee"}) {
        const double x = number_of(deal.if_contains(key));
        if (std::isfinite(x)) sum += x;
    }
    return sum;
}

bool is_trade_deal(const boost::json::object& deal) {
    const auto type = upper_text(deal, "type");
    return type == "BUY" || type == "SELL";
}

bool is_closing_deal(const boost::json::object& deal) {
    const auto entry = upper_text(deal, "entry");
    return entry == "OUT" || entry == "INOUT" || entry == "OUT_BY";
}

std::vector<double> closed_trade_results(const boost::json::array& deals) {
    std::vector<double> out;
    std::map<std::string, double> opening_costs;
    for (const auto& v : deals) {
        if (!v.is_object()) continue;
        const auto& deal = v.as_object();
        if (!is_trade_deal(deal)) continue;
        const double position = number_of(deal.if_contains("position"));
        // Position 7 and the text "7" both become the key "7.000000". Without a readable position
        // the key is empty, which is not stored, so such a close carries no opening costs.
        const std::string key = std::isfinite(position) ? std::to_string(position) : std::string();
        if (!is_closing_deal(deal)) {
            if (!key.empty()) opening_costs[key] += deal_net(deal);
            continue;
        }
        double result = deal_net(deal);
        if (auto it = opening_costs.find(key); it != opening_costs.end()) {
            result += it->second;
            // Erasing charges the opening costs once: a net of -3 on opening, then closes of 10
            // and 20, gives 7 and 20.
            opening_costs.erase(it);
        }
        out.push_back(result);
    }
    return out;
}

}  // namespace brevant::engine::backtest
