// A year of closed trades on the two demo trading accounts, a few trades closed today and the
// positions still open, stored through the trading area's own import, so the dashboard, the deals
// history and the instruments screen open with figures.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "demo/demo_areas.hpp"
#include "demo/demo_random.hpp"
#include "trading/trading_store.hpp"

namespace brevant::engine::demo {

using std::chrono::days;
using std::chrono::minutes;
using trading_history::Decimal;

namespace {

// A row of the made-up market data. price and lots are centres that the draws scatter around,
// daily_sd sets how far a price can travel with time, contract turns a price difference into
// money, and digits fixes how many decimals a stored price keeps.
struct Market {
    std::string_view symbol;
    double price, daily_sd;  // a typical price and its daily move as a fraction
    double contract;         // units per lot
    int digits;
    double lots;  // a typical trade size
};

constexpr Market kMarkets[] = {
    {"EURUSD", 1.085, 0.005, 100'000, 5, 0.5}, {"GBPUSD", 1.27, 0.006, 100'000, 5, 0.3},
    {"XAUUSD", 2'030, 0.009, 100, 2, 0.2},     {"US100", 16'200, 0.012, 1, 1, 1.0},
    {"BTCUSD", 42'000, 0.03, 1, 2, 0.05},
};

// Scales the value to a whole number of its last decimal and rounds there, so no binary fraction
// reaches the store: decimal(3.5, 2) becomes 350 with two digits.
Decimal decimal(double value, int digits) {
    return Decimal::from_minor(std::llround(value * std::pow(10.0, digits)), digits);
}

std::string wall(std::chrono::sys_seconds t) {
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}", t);
}

// One account's batch: a deposit, `trades` closed positions with their in and out deals spread
// over the last year (the last few today), and `open` positions.
trading::ImportBatch account_history(DemoRandom& rnd, const trading::TradingAccount& account,
                                     std::chrono::sys_days today, int trades, int open,
                                     double deposit) {
    trading::ImportBatch batch;
    batch.account_text = fmt::format("{}", account.number);
    const auto now = std::chrono::sys_seconds(today) + std::chrono::hours(12);
    const auto start = std::chrono::sys_seconds(today - days(365));
    // Each account numbers from its own block of 10,000, chosen by the last three digits of its
    // number: 5012 gives 12 * 10,000, so it starts at 10,120,000. A trade uses three numbers, one
    // for the position and two for its deals, so 180 trades, the deposit and 6 open positions take
    // 547. Blocks stay apart only while those last digits differ between accounts.
    std::int64_t ticket = 10'000'000 + account.number % 1000 * 10'000;
    double balance = deposit;
    {
        trading_history::Deal d;
        d.deal_id = std::to_string(ticket++);
        d.time = wall(start);
        d.type = trading_history::DealType::Balance;
        d.profit = decimal(deposit, 2);
        d.comment = "Deposit";
        batch.deals.push_back(d);
    }
    for (int i = 0; i < trades; ++i) {
        const auto& m = kMarkets[static_cast<std::size_t>(rnd.pick(0, std::size(kMarkets) - 1))];
        // The last three trades close this morning, the rest spread over the year.
        const bool today_trade = i >= trades - 3;
        // The three trades of today open at 01:00, 03:00 and 05:00 and last at most 50 minutes, so
        // they are closed before the noon snapshot. The others open at equal steps from the start;
        // multiplying before dividing keeps the seconds exact. With 180 trades the last of them
        // opens about eight days before the snapshot, so even a 72-hour hold ends in time.
        const auto opened =
            today_trade ? std::chrono::sys_seconds(today) + std::chrono::hours(1 + (i % 3) * 2)
                        : start + std::chrono::seconds((now - start).count() * i / trades);
        const auto held = minutes(today_trade ? rnd.pick(10, 50) : rnd.pick(20, 60 * 72));
        const auto closed = opened + held;
        const int type = rnd.chance(0.55) ? 0 : 1;
        const double sign = type == 0 ? 1.0 : -1.0;
        // Rounded to the 0.01 lot step and never below it: 0.5 lots times 1.234 is 0.617, stored
        // as 0.62.
        const double lots = std::max(0.01, std::round(m.lots * rnd.between(0.5, 1.5) * 100) / 100);
        const double open_price = m.price * (1 + 0.08 * rnd.normal() * 0.5);
        const double hours = static_cast<double>(held.count()) / 60.0;
        // The spread grows with the square root of the holding time: six hours give half of
        // daily_sd. The move counts in the trade's favour, because sign is applied afterwards, so
        // the added 0.0004 tilts buys and sells alike towards a small gain.
        const double move = m.daily_sd * std::sqrt(hours / 24.0) * rnd.normal() + 0.0004;
        const double close_price = open_price * (1 + sign * move);
        // A buy of 0.5 lots of EURUSD from 1.08500 to 1.08700 gives 0.002 * 0.5 * 100,000 =
        // 100.00. The sign turns a falling price into a gain for a sell.
        const double profit =
            std::round((close_price - open_price) * sign * lots * m.contract * 100) / 100;
        const double commission = -std::round(lots * 7.0 * 100) / 100;
        // Charged only beyond 24 hours, in proportion to the time held: 0.5 lots over 48 hours
        // cost 0.5 * 2 * 1.1 = 1.10.
        const double swap = hours > 24 ? -std::round(lots * hours / 24 * 1.1 * 100) / 100 : 0.0;
        balance += profit + commission + swap;

        const std::string position = std::to_string(ticket++);
        trading_history::ClosedPosition p;
        p.position_id = position;
        p.symbol = std::string(m.symbol);
        p.type = type;
        p.volume = decimal(lots, 2);
        p.open_time = wall(opened);
        p.open_price = decimal(open_price, m.digits);
        p.close_time = wall(closed);
        p.close_price = decimal(close_price, m.digits);
        p.commission = decimal(commission, 2);
        p.swap = decimal(swap, 2);
        p.profit = decimal(profit, 2);
        // The reason is drawn after the result is known; no stop level is compared. The second
        // draw happens only for a trade of the matching sign, so changing a condition here shifts
        // the random figures that follow.
        p.close_reason = profit > 0 && rnd.chance(0.4)   ? "tp"
                         : profit < 0 && rnd.chance(0.4) ? "sl"
                                                         : "client";
        p.magic = "0";
        batch.positions.push_back(p);

        for (int leg = 0; leg < 2; ++leg) {
            trading_history::Deal d;
            d.deal_id = std::to_string(ticket++);
            d.time = wall(leg == 0 ? opened : closed);
            d.symbol = p.symbol;
            // A buy position enters with a Buy deal and leaves with a Sell deal; a sell position
            // does the reverse.
            d.type = (type == 0) == (leg == 0) ? trading_history::DealType::Buy
                                               : trading_history::DealType::Sell;
            d.entry = leg == 0 ? trading_history::DealEntry::In : trading_history::DealEntry::Out;
            d.volume = p.volume;
            d.price = leg == 0 ? p.open_price : p.close_price;
            d.order_id = d.deal_id;
            d.position_id = position;
            d.commission = decimal(commission / 2, 2);
            // Swap and profit go on the closing deal alone, so adding up the deals counts them
            // once.
            d.swap = leg == 1 ? p.swap : Decimal();
            d.profit = leg == 1 ? p.profit : Decimal();
            d.reason = "client";
            d.magic = "0";
            batch.deals.push_back(d);
        }
    }
    double floating = 0;
    for (int i = 0; i < open; ++i) {
        // Markets are taken in turn instead of drawn: six positions cover all five and repeat the
        // first.
        const auto& m = kMarkets[static_cast<std::size_t>(i) % std::size(kMarkets)];
        const int type = rnd.chance(0.6) ? 0 : 1;
        const double sign = type == 0 ? 1.0 : -1.0;
        const double lots = std::max(0.01, std::round(m.lots * rnd.between(0.5, 1.2) * 100) / 100);
        const double open_price = m.price * (1 + 0.02 * rnd.normal());
        const double market = open_price * (1 + m.daily_sd * rnd.normal());
        const double profit =
            std::round((market - open_price) * sign * lots * m.contract * 100) / 100;
        floating += profit;
        trading_history::OpenPosition o;
        o.position_id = std::to_string(ticket++);
        o.open_time = wall(now - std::chrono::hours(rnd.pick(2, 24 * 6)));
        o.symbol = std::string(m.symbol);
        o.type = type;
        o.volume = decimal(lots, 2);
        o.open_price = decimal(open_price, m.digits);
        // The stop lies three daily moves against the trade and the target five in its favour. A
        // XAUUSD buy at 2,000 gets 1,946 and 2,090, a sell 2,054 and 1,910.
        o.stop_loss = decimal(open_price * (1 - sign * 3 * m.daily_sd), m.digits);
        o.take_profit = decimal(open_price * (1 + sign * 5 * m.daily_sd), m.digits);
        o.market_price = decimal(market, m.digits);
        o.profit = decimal(profit, 2);
        batch.open_positions.push_back(o);
    }
    // The report's snapshot: what is open now, and the balance and equity it leaves.
    batch.balance = decimal(balance, 2);
    batch.equity = decimal(balance + floating, 2);
    batch.state_time = wall(now);
    return batch;
}

}  // namespace

DemoStep add_trading_history(DemoContext& ctx) {
    // One generator serves the accounts in list order, so the figures of a later account depend on
    // the draws made for those before it.
    auto rnd = random_for(ctx.options.seed, Stream::Trading);
    int n = 0;
    for (const auto id : ctx.accounts.trading) {
        auto account = trading::find_account(ctx.db, id);
        if (!account)
            return std::unexpected("trading account not found: " + account.error().detail);
        const auto batch = account_history(rnd, *account, ctx.options.today, n == 0 ? 180 : 120,
                                           n == 0 ? 6 : 4, n == 0 ? 25'000 : 10'000);
        if (auto r = trading::store_import(ctx.db, *account, batch); !r)
            return std::unexpected("trading history not written: " + r.error().detail);
        ++n;
    }
    return {};
}

}  // namespace brevant::engine::demo
