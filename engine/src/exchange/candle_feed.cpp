/*
 * Fetches closed candles for a chart's symbol from the exchange and writes them into the open
 * vault's price history. A refresh recognises the symbol's market, picks the candle size to store,
 * and checks a shared table of recent fetches before going to the network. The request runs on the
 * pool, and its answer is turned into integer-priced bars. Since the vault can change during that
 * wait, its generation is noted beforehand and compared before anything is stored.
 */
#include "exchange/candle_feed.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>

#include "contract/off_thread.hpp"
#include "exchange/exchange_config.hpp"
#include "exchange/kucoin_answers.hpp"
#include "exchange/kucoin_market.hpp"
#include "forecast/bar_store.hpp"
#include "log/log.hpp"

namespace brevant::engine::exchange {

namespace {

// A screen that reloads its chart does not cost a request each time.
constexpr std::chrono::seconds kRefetchAfter{15};

// Upper-case letters and digits only. The empty string is refused explicitly because all_of is
// true for an empty range.
bool plain_upper(std::string_view s) {
    return !s.empty() && std::ranges::all_of(
                             s, [](unsigned char c) { return std::isupper(c) || std::isdigit(c); });
}

// Rounds to 8 decimals before parse_price sees the text, so a price with finer digits is shortened
// first: "0.123456789" goes in as 0.12345679.
std::optional<std::int64_t> units_of(const std::string& text) {
    auto d = wallets::Decimal::parse(text);
    if (!d) return std::nullopt;
    return forecast::parse_price(d->rounded(8).text());
}

// When each series was last asked for, per open vault.
class FetchTimes {
  public:
    // Claims the fetch as well as testing for it: the time is recorded under the lock before the
    // request starts, so a second caller within 15 seconds is turned away even while the first is
    // still waiting.
    bool due(const std::string& key) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        auto [it, fresh] = last_.try_emplace(key, now);
        if (!fresh && now - it->second < kRefetchAfter) return false;
        it->second = now;
        return true;
    }
    // Undoes the claim after a failed fetch, so the next request may try again at once.
    void forget(const std::string& key) {
        std::lock_guard lock(mutex_);
        last_.erase(key);
    }

  private:
    // Guards last_, which every refresh in the process shares.
    std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> last_;
};

FetchTimes& fetch_times() {
    static FetchTimes times;
    return times;
}

}  // namespace

std::optional<Market> exchange_market_of(std::string_view symbol) {
    if (symbol.size() > 40) return std::nullopt;
    // The second half is checked too, so another dash fails: "BTC-USDT" is spot, while
    // "BTC-USDT-X" and "-USDT" are refused.
    if (const auto dash = symbol.find('-'); dash != std::string_view::npos)
        return plain_upper(symbol.substr(0, dash)) && plain_upper(symbol.substr(dash + 1))
                   ? std::optional(Market::Spot)
                   : std::nullopt;
    if (!plain_upper(symbol)) return std::nullopt;
    // The name must be longer than the ending, so a bare "USDTM" with no contract in front is not
    // taken for futures.
    for (std::string_view tail : {"USDTM", "USDCM", "USDM"})
        if (symbol.size() > tail.size() && symbol.ends_with(tail)) return Market::Futures;
    return std::nullopt;
}

int candle_minutes_for(const forecast::Timeframe& tf) {
    // A weekly timeframe of 604800 seconds gives 10080 minutes and is cut to 1440, one day; an
    // hourly one stays at 60.
    const auto minutes = static_cast<int>(tf.seconds / 60);
    return minutes > 1440 ? 1440 : minutes;
}

std::vector<forecast::StoredBar> stored_bars(Market market, const boost::json::value& data) {
    std::vector<forecast::StoredBar> out;
    for (const auto& c : parse_candles(market, data)) {
        auto open = units_of(c.open), high = units_of(c.high), low = units_of(c.low),
             close = units_of(c.close);
        if (!open || !high || !low || !close) continue;
        // Volume is secondary to the prices: a missing, unreadable or negative one becomes 0 and
        // the bar is kept.
        const auto volume = wallets::Decimal::parse(c.volume);
        std::int64_t whole = 0;
        if (volume && !volume->is_negative()) {
            const auto text = volume->rounded(0).text();
            // Up to 18 digits always fit a signed 64-bit integer. Longer text becomes 0, because
            // stoll would throw once the value overflows.
            whole = text.size() < 19 ? std::stoll(text) : 0;
        }
        out.push_back({c.time_s, *open, *high, *low, *close, whole});
    }
    return out;
}

boost::asio::awaitable<void> refresh_exchange_candles(Services& s, const std::string& symbol,
                                                      const forecast::Timeframe& tf) {
    const auto market = exchange_market_of(symbol);
    if (!market) co_return;
    auto config = read_config(s, false);
    if (!config) co_return;
    const int minutes = candle_minutes_for(tf);
    // Bars are filed under the timeframe that matches the fetched size, not the one asked for: a
    // weekly request stores daily bars. A size with no timeframe of its own ends the refresh.
    const auto stored_tf = std::ranges::find(forecast::timeframes(), std::int64_t{minutes} * 60,
                                             &forecast::Timeframe::seconds);
    if (stored_tf == forecast::timeframes().end()) co_return;
    const auto generation = s.vaults.generation();
    // The generation is part of the key, so after a vault is opened or switched its series are due
    // at once, whatever was fetched for the previous one.
    const auto key = std::to_string(generation) + '|' + symbol + '|' + std::string(stored_tf->name);
    if (!fetch_times().due(key)) co_return;

    const std::int64_t now = std::time(nullptr);
    const std::int64_t size = std::int64_t{minutes} * 60;
    // The whole window each time: the upsert keeps what is stored, and a series first built from
    // finer candles gets the exchange's own.
    const std::int64_t from = now - kCandlesPerFetch * size;
    auto call = candles_call(*market, symbol, minutes, from, now);
    if (!call) co_return;
    // The job owns copies of the connector pointer, configuration and call, so the pool thread
    // does not reach into this coroutine's variables.
    auto job = [c = shared_connector(), cfg = *config, request = *call]() {
        return c->call(cfg, request);
    };
    auto answer = co_await off_thread(s.pool, std::move(job));
    if (!answer) {
        fetch_times().forget(key);
        log::warn("[Exchange] Candles of {} could not be fetched: {}", symbol,
                  answer.error().message);
        co_return;
    }
    auto bars = stored_bars(*market, *answer);
    // A candle still forming is dropped. With hourly candles, the one opened at 10:00 is left out
    // at 10:59 and kept from 11:00 on. The time used is the one taken before the request.
    std::erase_if(bars, [&](const forecast::StoredBar& b) { return b.time + size > now; });
    if (bars.empty()) co_return;
    // The vault may have been closed or switched while the candles were on their way.
    if (s.vaults.generation() != generation || !s.vaults.current()) co_return;
    auto stored = forecast::store_bars(s.vaults.current()->db, symbol, *stored_tf, bars);
    if (!stored) {
        log::error("[Exchange] Candles of {} could not be stored: {}", symbol, stored.error());
        co_return;
    }
    log::info("[Exchange] Stored {} candles of {} {}", bars.size(), symbol, stored_tf->name);
}

}  // namespace brevant::engine::exchange
