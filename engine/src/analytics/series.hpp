#pragma once
// The daily series of the analytics screens, computed from the account states a vault holds.
// Pure: no storage, no clock. Balances are exact decimals; each account's balance carries
// forward from its last state until the next one.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "wallets/decimal.hpp"

namespace brevant::engine::analytics {

using wallets::Decimal;

// Account kinds as the account table numbers them.
inline constexpr int kCheckingAccount = 0;
inline constexpr int kTradingAccount = 1;
inline constexpr int kCryptoStableAccount = 2;
inline constexpr int kCryptoAccount = 3;

struct AccountState {
    std::int64_t account_id = 0;
    int account_type = 0;
    std::chrono::sys_days day;  // the day the state was recorded
    Decimal balance;
};

struct CapitalPoint {
    std::chrono::sys_days day;
    Decimal balance;  // all accounts' balances at the end of the day
};

struct PerformancePoint {
    unsigned day_of_month = 0;
    Decimal trading_change, trading_value;
    Decimal crypto_change, crypto_value;
    Decimal checking_change;
};

// "2026-03-05", or a longer timestamp starting with it; nothing else.
std::optional<std::chrono::sys_days> parse_day(std::string_view text);
std::string day_text(std::chrono::sys_days day);

// One point per day from `first` to `last` (both included) once any account has a state; the
// states must be in day order (states of one day in the order they were recorded).
std::vector<CapitalPoint> capital_series(const std::vector<AccountState>& states,
                                         std::chrono::sys_days first, std::chrono::sys_days last);

// The realised results of the trading accounts that have deals: their daily change is what they
// gained or lost by trading that day, so deposits and withdrawals are no performance.
struct TradeResults {
    std::set<std::int64_t> accounts;                  // trading accounts with any deal
    std::map<std::chrono::sys_days, Decimal> by_day;  // their summed results per day
};

// One point per day from `first` to `last`: per kind of account, the balance at the end of the
// day and its change against the end of the day before (for trading accounts with deals, the
// day's deal results instead). An account's first state is its opening balance, not a gain.
std::vector<PerformancePoint> performance_series(const std::vector<AccountState>& states,
                                                 const TradeResults& trades,
                                                 std::chrono::sys_days first,
                                                 std::chrono::sys_days last);

}  // namespace brevant::engine::analytics
