/*
 * Builds the calls for public market data and reshapes the answers into candles and JSON rows. The
 * builders only fill in a Call; sending it is left to the caller, who passes the resulting data to
 * the matching reader. candles_call() pairs with parse_candles(), which must be given the same
 * market because units and column order differ, and instruments() joins the answers of the symbol
 * and contract calls. The readers skip entries of the wrong shape instead of failing, and prices
 * and sizes stay text throughout.
 */
#include "exchange/kucoin_market.hpp"

#include <algorithm>
#include <cctype>

#include "exchange/kucoin_answers.hpp"

namespace brevant::engine::exchange {

namespace json = boost::json;

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char above 127 may be.
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Text passes through unchanged and numbers become decimal text. A missing key and any other type
// both give an empty string, so callers cannot tell them apart.
std::string text_at(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return {};
    if (v->is_string()) return std::string(v->get_string());
    return number_text(v);
}

// The cases match kCandleMinutes and must change together with it. An empty result means the size
// is not supported.
std::string spot_candle_type(int minutes) {
    switch (minutes) {
        case 1:
            return "1min";
        case 5:
            return "5min";
        case 15:
            return "15min";
        case 30:
            return "30min";
        case 60:
            return "1hour";
        case 240:
            return "4hour";
        case 1440:
            return "1day";
        case 10080:
            return "1week";
        default:
            return {};
    }
}

}  // namespace

Call spot_symbols_call() {
    return Call{.market = Market::Spot, .path = "/api/v2/symbols"};
}

Call futures_contracts_call() {
    return Call{.market = Market::Futures, .path = "/api/v1/contracts/active"};
}

// The two markets differ in path only; both take the symbol as a query parameter.
Call ticker_call(Market market, std::string_view symbol) {
    if (market == Market::Spot)
        return Call{.market = market,
                    .path = "/api/v1/market/orderbook/level1",
                    .query = {{"symbol", std::string(symbol)}}};
    return Call{
        .market = market, .path = "/api/v1/ticker", .query = {{"symbol", std::string(symbol)}}};
}

Call stats_call(std::string_view symbol) {
    return Call{.market = Market::Spot,
                .path = "/api/v1/market/stats",
                .query = {{"symbol", std::string(symbol)}}};
}

std::expected<Call, std::string> candles_call(Market market, std::string_view symbol, int minutes,
                                              long long from_s, long long to_s) {
    // Looked up for futures too, where the name itself is not sent, so that both markets refuse
    // the same sizes.
    const auto type = spot_candle_type(minutes);
    if (type.empty()) return std::unexpected("The exchange has no candles of that size.");
    if (market == Market::Spot)
        return Call{.market = market,
                    .path = "/api/v1/market/candles",
                    .query = {{"type", type},
                              {"symbol", std::string(symbol)},
                              {"startAt", std::to_string(from_s)},
                              {"endAt", std::to_string(to_s)}}};
    // Futures take the size as a number of minutes and times in milliseconds: an hourly request
    // from second 600 sends granularity 60 and from 600000, where spot sends type 1hour and
    // startAt 600.
    return Call{.market = market,
                .path = "/api/v1/kline/query",
                .query = {{"symbol", std::string(symbol)},
                          {"granularity", std::to_string(minutes)},
                          {"from", std::to_string(from_s * 1000)},
                          {"to", std::to_string(to_s * 1000)}}};
}

// Turns an answer into candles in ascending time. Data that is not an array gives an empty list,
// and a row that is too short or lacks a readable time or price is dropped without affecting the
// others.
std::vector<Candle> parse_candles(Market market, const json::value& data) {
    std::vector<Candle> out;
    if (!data.is_array()) return out;
    for (const auto& item : data.get_array()) {
        if (!item.is_array()) continue;
        const auto& row = item.get_array();
        // Six columns are all that is read; the turnover at the end of a spot row is ignored.
        if (row.size() < 6) continue;
        auto field = [&](std::size_t i) { return number_text(&row[i]); };
        auto time = decimal_of(&row[0]);
        if (!time) continue;
        Candle c;
        const auto t = time->rounded(0);
        // Futures times are divided down to seconds, so 1700000060000 becomes 1700000060; spot
        // times already are seconds.
        c.time_s = std::stoll(t.text()) / (market == Market::Spot ? 1 : 1000);
        if (market == Market::Spot) {
            // Spot puts close before high and low, futures puts it last. Mixing them up would
            // still give plausible prices, so nothing later would notice.
            c.open = field(1), c.close = field(2), c.high = field(3), c.low = field(4);
        } else {
            c.open = field(1), c.high = field(2), c.low = field(3), c.close = field(4);
        }
        c.volume = field(5);
        // Volume is not checked, so a candle without one is kept with an empty volume.
        if (c.open.empty() || c.high.empty() || c.low.empty() || c.close.empty()) continue;
        out.push_back(std::move(c));
    }
    // The spot market answers newest first.
    std::sort(out.begin(), out.end(),
              [](const Candle& a, const Candle& b) { return a.time_s < b.time_s; });
    return out;
}

// Filters both lists by base asset, ignoring case. If one of the answers is not an array its list
// stays empty while the other is still filled, and both keys are present in the result either way.
json::object instruments(std::string_view base_asset, const json::value& symbols,
                         const json::value& contracts) {
    const auto base = upper(base_asset);
    const auto futures_base = base == "BTC" ? std::string("XBT") : base;
    json::array spot, futures;
    if (symbols.is_array())
        for (const auto& item : symbols.get_array()) {
            if (!item.is_object()) continue;
            const auto& s = item.get_object();
            if (upper(text_at(s, "baseCurrency")) != base) continue;
            spot.push_back(json::object{{"Symbol", text_at(s, "symbol")},
                                        {"QuoteAsset", text_at(s, "quoteCurrency")},
                                        {"BaseIncrement", text_at(s, "baseIncrement")},
                                        {"BaseMinQuantity", text_at(s, "baseMinSize")},
                                        {"TakerFeeRate", text_at(s, "takerFeeRate")}});
        }
    if (contracts.is_array())
        for (const auto& item : contracts.get_array()) {
            if (!item.is_object()) continue;
            const auto& c = item.get_object();
            const auto b = upper(text_at(c, "baseCurrency"));
            // Either name is accepted: asking for "btc" matches contracts listed under BTC or XBT.
            // For other assets the two names are equal.
            if (b != base && b != futures_base) continue;
            const auto* inverse = c.if_contains("isInverse");
            futures.push_back(
                json::object{{"Symbol", text_at(c, "symbol")},
                             {"Multiplier", text_at(c, "multiplier")},
                             {"LotSize", text_at(c, "lotSize")},
                             {"IsInverse", inverse && inverse->is_bool() && inverse->get_bool()},
                             {"SettleAsset", text_at(c, "settleCurrency")},
                             {"TakerFeeRate", text_at(c, "takerFeeRate")}});
        }
    return json::object{{"Spot", std::move(spot)}, {"Futures", std::move(futures)}};
}

// Data that is not an object gives an empty object; otherwise each key is present, with empty text
// where the exchange sent no value.
json::object stats_row(const json::value& data) {
    if (!data.is_object()) return {};
    const auto& s = data.get_object();
    return json::object{{"Symbol", text_at(s, "symbol")},
                        {"Last", text_at(s, "last")},
                        {"ChangeRate", text_at(s, "changeRate")},
                        {"ChangePrice", text_at(s, "changePrice")},
                        {"High", text_at(s, "high")},
                        {"Low", text_at(s, "low")},
                        {"Volume", text_at(s, "vol")},
                        {"VolValue", text_at(s, "volValue")}};
}

}  // namespace brevant::engine::exchange
