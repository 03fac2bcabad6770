/*
 * Builds the exchange requests of a scan and turns the JSON answers into typed values. listings
 * and perpetuals read the market-wide answers, universe picks the coins from the listings, and the
 * remaining readers prepare one coin's candles, book and funding for figures_of. Entries that
 * can't be read are skipped, and an answer of the wrong shape gives an empty result, so one bad
 * row doesn't spoil the rest. Nothing here keeps state between calls.
 */
#include "market_scan/scan_market.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "exchange/kucoin_answers.hpp"
#include "exchange/kucoin_market.hpp"

namespace brevant::engine::market_scan {

namespace json = boost::json;
using exchange::Call;
using exchange::Market;

namespace {

std::string text_at(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return {};
    if (v->is_string()) return std::string(v->get_string());
    // Values that are not strings go through number_text, so a price sent as a JSON number still
    // becomes text.
    return exchange::number_text(v);
}

// Tokens that track a multiple of another coin's move are not coins to hold.
bool leveraged_token(std::string_view base) {
    for (std::string_view tail : {"3L", "3S", "2L", "2S", "5L", "5S", "UP", "DOWN", "BULL", "BEAR"})
        if (base.size() > tail.size() && base.ends_with(tail)) return true;
    return false;
}

}  // namespace

// Accepts JSON numbers as well as numbers written as strings, and gives none for anything else.
// Callers can therefore pass the result of if_contains directly, null pointer included.
std::optional<double> number_of(const json::value* v) {
    if (!v) return std::nullopt;
    if (v->is_double())
        return std::isfinite(v->get_double()) ? std::optional(v->get_double()) : std::nullopt;
    if (v->is_int64()) return static_cast<double>(v->get_int64());
    if (v->is_uint64()) return static_cast<double>(v->get_uint64());
    if (!v->is_string() || v->get_string().empty() || v->get_string().size() > 60)
        return std::nullopt;
    const std::string text(v->get_string());
    double out = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be used up, so "1.5x" is refused rather than read as 1.5. The finite
    // check is needed because from_chars also accepts "inf" and "nan".
    if (ec != std::errc{} || p != text.data() + text.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

Call all_tickers_call() {
    return Call{.market = Market::Spot, .path = "/api/v1/market/allTickers"};
}

Call book_call(const std::string& pair) {
    return Call{.market = Market::Spot,
                .path = "/api/v1/market/orderbook/level2_20",
                .query = {{"symbol", pair}}};
}

Call funding_call(const std::string& contract) {
    return Call{.market = Market::Futures, .path = "/api/v1/funding-rate/" + contract + "/current"};
}

std::vector<Listing> listings(const json::value& tickers, const json::value& symbols) {
    std::set<std::string> halted;
    // Only an explicit `enableTrading: false` halts a pair. A pair without the flag, or missing
    // from the symbol list, stays in.
    if (symbols.is_array())
        for (const auto& s : symbols.get_array())
            if (s.is_object())
                if (const auto* on = s.get_object().if_contains("enableTrading");
                    on && on->is_bool() && !on->get_bool())
                    halted.insert(text_at(s.get_object(), "symbol"));
    std::vector<Listing> out;
    const auto* list = tickers.is_object() ? tickers.get_object().if_contains("ticker") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const auto& item : list->get_array()) {
        if (!item.is_object()) continue;
        const auto& t = item.get_object();
        const auto pair = text_at(t, "symbol");
        const auto dash = pair.find('-');
        // For "SOL-USDT" the dash is at 3, which leaves "USDT" as the quote and "SOL" as the base.
        // "SOL-BTC" is dropped here.
        if (dash == std::string::npos || pair.substr(dash + 1) != "USDT" || halted.count(pair))
            continue;
        Listing l{.base = pair.substr(0, dash), .pair = pair, .last_text = text_at(t, "last")};
        if (l.base.empty() || l.base.size() > 20 || exchange::is_stablecoin(l.base) ||
            leveraged_token(l.base))
            continue;
        const auto last = number_of(t.if_contains("last"));
        // A positive last price is required, while the 24-hour change and volume may be absent and
        // stay empty.
        if (!last || *last <= 0) continue;
        l.last = *last;
        l.change24h = number_of(t.if_contains("changeRate"));
        l.quote_volume = number_of(t.if_contains("volValue"));
        out.push_back(std::move(l));
    }
    // A missing volume sorts as zero, and equal volumes are ordered by pair name, so the same
    // answer gives the same order each time.
    std::stable_sort(out.begin(), out.end(), [](const Listing& a, const Listing& b) {
        const double va = a.quote_volume.value_or(0), vb = b.quote_volume.value_or(0);
        return va != vb ? va > vb : a.pair < b.pair;
    });
    return out;
}

std::map<std::string, Perpetual> perpetuals(const json::value& contracts) {
    std::map<std::string, Perpetual> out;
    if (!contracts.is_array()) return out;
    for (const auto& item : contracts.get_array()) {
        if (!item.is_object()) continue;
        const auto& c = item.get_object();
        const auto symbol = text_at(c, "symbol");
        // Contracts settled in the coin itself, such as "XBTUSDM", lack this ending and are left
        // out.
        if (!symbol.ends_with("USDTM")) continue;
        auto base = text_at(c, "baseCurrency");
        if (base == "XBT") base = "BTC";
        if (base.empty()) continue;
        Perpetual p{.symbol = symbol};
        const auto multiplier = number_of(c.if_contains("multiplier"));
        const auto lots = number_of(c.if_contains("openInterest"));
        // Open interest is counted in lots; the 24-hour volume in the base asset.
        if (lots && multiplier) p.open_interest = *lots * std::abs(*multiplier);
        p.volume24h = number_of(c.if_contains("volumeOf24h"));
        p.funding = number_of(c.if_contains("fundingFeeRate"));
        // emplace keeps the first contract found for a base; later ones with the same base are
        // ignored.
        out.emplace(base, std::move(p));
    }
    return out;
}

// Goes over the list twice, each time in its given order, so volume still ranks coins within the
// held and the other group. With BTC, ETH, SOL, XRP listed, SOL held and a size of 3, the result
// is SOL, BTC, ETH. The limit covers held coins too: when there are more than `size`, those ranked
// lowest are left out.
std::vector<Listing> universe(const std::vector<Listing>& listed, const std::set<std::string>& held,
                              int size) {
    std::vector<Listing> out;
    const auto limit = static_cast<std::size_t>(std::max(size, 0));
    for (const auto& l : listed)
        if (out.size() < limit && held.count(l.base)) out.push_back(l);
    for (const auto& l : listed)
        if (out.size() < limit && !held.count(l.base)) out.push_back(l);
    return out;
}

std::vector<DayBar> closed_days(const json::value& data, long long now_s) {
    std::vector<DayBar> out;
    if (!data.is_array()) return out;
    for (const auto& item : data.get_array()) {
        if (!item.is_array() || item.get_array().size() < 7) continue;
        const auto& row = item.get_array();
        auto at = [&](std::size_t i) { return number_of(&row[i]); };
        // A row has the close before the high and low, while DayBar takes open, high, low, close.
        // Keep the two orders apart when changing either.
        const auto time = at(0), open = at(1), close = at(2), high = at(3), low = at(4),
                   volume = at(5), turnover = at(6);
        if (!time || !open || !close || !high || !low || !volume || !turnover) continue;
        const auto t = static_cast<long long>(*time);
        // The candle's time is its start, so the day is over once 86400 seconds have passed. A
        // running day would bring in partial volume and pull the averages down.
        if (t + 86400 > now_s) continue;
        out.push_back({t, *open, *high, *low, *close, *volume, *turnover});
    }
    // figures_of counts back from the end of the list, so the newest day must come last.
    std::sort(out.begin(), out.end(),
              [](const DayBar& a, const DayBar& b) { return a.time_s < b.time_s; });
    return out;
}

// Keeps the order parse_candles gives. That order matters, because squeeze_percentile takes the
// last close as the current one.
std::vector<double> closed_closes(const json::value& data, long long seconds, long long now_s) {
    std::vector<double> out;
    for (const auto& c : exchange::parse_candles(Market::Spot, data)) {
        if (c.time_s + seconds > now_s) continue;
        // Wrapping the close in a JSON value lets number_of apply its checks here as well; a close
        // it can't read is left out.
        const json::value close(c.close);
        if (const auto v = number_of(&close)) out.push_back(*v);
    }
    return out;
}

// Appends to the two vectors without clearing them, so pass in empty ones. Levels keep the order
// of the answer, and the depth sum in the scan rules uses only the first of them.
void read_book(const json::value& data, std::vector<BookLevel>& bids,
               std::vector<BookLevel>& asks) {
    auto side = [&](std::string_view key, std::vector<BookLevel>& into) {
        const auto* levels = data.is_object() ? data.get_object().if_contains(key) : nullptr;
        if (!levels || !levels->is_array()) return;
        for (const auto& l : levels->get_array()) {
            if (!l.is_array() || l.get_array().size() < 2) continue;
            const auto price = number_of(&l.get_array()[0]), size = number_of(&l.get_array()[1]);
            if (price && size) into.push_back({*price, *size});
        }
    };
    side("bids", bids);
    side("asks", asks);
}

std::optional<double> funding_rate(const json::value& data) {
    // An absent rate stays empty instead of becoming zero; judge then applies no funding penalty.
    return data.is_object() ? number_of(data.get_object().if_contains("value")) : std::nullopt;
}

}  // namespace brevant::engine::market_scan
