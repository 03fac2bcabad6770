/*
 * Turns a day-ordered list of account states into points per calendar day. Both series functions
 * step a BalanceWalk forward one day at a time and sum the balances it holds, so each state is
 * applied at most once and a day without new states repeats the balances before it. The order of
 * the states is relied on, not checked. parse_day and day_text convert between days and their text
 * form.
 */
#include "analytics/series.hpp"

#include <fmt/format.h>

#include <charconv>
#include <map>

namespace brevant::engine::analytics {

namespace {

using std::chrono::sys_days;

bool is_crypto(int type) {
    return type == kCryptoStableAccount || type == kCryptoAccount;
}

// Walks the days of a range, applying every state up to each day before it is read.
class BalanceWalk {
  public:
    explicit BalanceWalk(const std::vector<AccountState>& states) : states_(states) {}

    // Applies the states recorded on or before `day`; true when any account is known by then.
    bool advance_to(sys_days day) {
        // Stops at the first state later than `day`. A later state of the same account replaces
        // the earlier one, so 100 and then 80 recorded on one day leave 80.
        while (next_ < states_.size() && states_[next_].day <= day) {
            const auto& s = states_[next_++];
            balances_[s.account_id] = {s.account_type, s.balance};
        }
        return !balances_.empty();
    }
    // The balances at the end of the day last advanced to.
    const std::map<std::int64_t, std::pair<int, Decimal>>& balances() const { return balances_; }

  private:
    // Held by reference: the list must outlive the walk and stay unchanged during it.
    const std::vector<AccountState>& states_;
    // Index of the first state not yet applied. It only grows, so days must be asked for in
    // ascending order.
    std::size_t next_ = 0;
    std::map<std::int64_t, std::pair<int, Decimal>> balances_;
};

}  // namespace

std::optional<sys_days> parse_day(std::string_view text) {
    // The length is tested first, so that the fixed positions read below exist.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (text.size() > 10 && text[10] != 'T' && text[10] != ' ') return std::nullopt;
    int y = 0;
    unsigned m = 0, d = 0;
    auto number = [&](std::size_t at, std::size_t len, auto& out) {
        const char* b = text.data() + at;
        auto [p, ec] = std::from_chars(b, b + len, out);
        // The number must fill its whole field: in "2026-3x-05" the month stops after one
        // character and the text is refused.
        return ec == std::errc() && p == b + len;
    };
    if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d)) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m},
                                          std::chrono::day{d}};
    // Catches well-formed text that is no calendar day, such as 2026-02-30.
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd};
}

std::string day_text(sys_days day) {
    const std::chrono::year_month_day ymd{day};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

std::vector<CapitalPoint> capital_series(const std::vector<AccountState>& states, sys_days first,
                                         sys_days last) {
    std::vector<CapitalPoint> out;
    BalanceWalk walk(states);
    for (sys_days day = first; day <= last; day += std::chrono::days{1}) {
        // Days before the first known state get no point, rather than a total of zero.
        if (!walk.advance_to(day)) continue;
        Decimal total;
        for (const auto& [id, entry] : walk.balances()) total = total + entry.second;
        out.push_back({day, total});
    }
    return out;
}

std::vector<PerformancePoint> performance_series(const std::vector<AccountState>& states,
                                                 const TradeResults& trades, sys_days first,
                                                 sys_days last) {
    std::vector<PerformancePoint> out;
    BalanceWalk walk(states);
    // Applies the opening states first, so that the first day's change is measured against the
    // evening before.
    walk.advance_to(first - std::chrono::days{1});
    std::map<std::int64_t, Decimal> before;
    for (const auto& [id, entry] : walk.balances()) before[id] = entry.second;
    for (sys_days day = first; day <= last; day += std::chrono::days{1}) {
        walk.advance_to(day);
        PerformancePoint p;
        p.day_of_month = static_cast<unsigned>(std::chrono::year_month_day{day}.day());
        for (const auto& [id, entry] : walk.balances()) {
            const auto& [type, balance] = entry;
            auto prior = before.find(id);
            // An account seen for the first time with 500 adds 500 to the value and nothing to the
            // change; at 620 the next day its change is 120.
            const Decimal change = prior == before.end() ? Decimal() : balance - prior->second;
            before[id] = balance;
            if (type == kTradingAccount) {
                // The results of accounts with deals are added from by_day after the loop; adding
                // their balance change here too would count them twice.
                if (!trades.accounts.contains(id)) p.trading_change = p.trading_change + change;
                p.trading_value = p.trading_value + balance;
            } else if (is_crypto(type)) {
                p.crypto_change = p.crypto_change + change;
                p.crypto_value = p.crypto_value + balance;
            } else {
                // Takes every type that is neither trading nor crypto, including numbers without a
                // constant. No value is kept for this group, only the change.
                p.checking_change = p.checking_change + change;
            }
        }
        if (auto it = trades.by_day.find(day); it != trades.by_day.end())
            p.trading_change = p.trading_change + it->second;
        // A day on which no account is known yet still gets its point, unlike in capital_series.
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace brevant::engine::analytics
