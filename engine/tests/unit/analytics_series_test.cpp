/*
 * Checks the capital and performance series against hand-worked balances, and the two request
 * parsers against good and bad texts. A series is built from account states, each holding from its
 * day until the same account's next one, and a first and last day. Amounts are compared as
 * two-decimal text, which avoids floating-point tolerances. The parsers take today as an argument,
 * so the results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include "analytics/analytics_requests.hpp"
#include "analytics/series.hpp"

namespace brevant::engine::analytics {
namespace {

using std::chrono::sys_days;

// Dereferenced unchecked, as is the parse in money below, so the literals passed in must be valid.
sys_days day(const char* text) {
    return *parse_day(text);
}
Decimal money(const char* text) {
    return *Decimal::parse(text);
}
AccountState state(std::int64_t account, int type, const char* on, const char* balance) {
    return {account, type, day(on), money(balance)};
}

TEST(CapitalSeries, CarriesEachBalanceForwardAndSumsExactly) {
    const std::vector<AccountState> states{
        state(1, kCheckingAccount, "2026-01-01", "100.10"),
        state(2, kTradingAccount, "2026-01-03", "0.20"),
        state(1, kCheckingAccount, "2026-01-04", "50.05"),
    };
    // The range starts after account 1's first state, which must still count: 100.10 on the 2nd,
    // 100.10 + 0.20 on the 3rd, 50.05 + 0.20 on the 4th, and the same carried to the 5th.
    const auto points = capital_series(states, day("2026-01-02"), day("2026-01-05"));
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].balance.fixed(2), "100.10");
    EXPECT_EQ(points[1].balance.fixed(2), "100.30");
    EXPECT_EQ(points[2].balance.fixed(2), "50.25");
    EXPECT_EQ(points[3].balance.fixed(2), "50.25");
    EXPECT_EQ(day_text(points[3].day), "2026-01-05");
}

// A day with no known balance is left out, not reported as zero, so the first point can be later
// than the first day asked for.
TEST(CapitalSeries, DaysBeforeAnyStateHaveNoPoint) {
    const std::vector<AccountState> states{state(1, kCheckingAccount, "2026-01-03", "5")};
    const auto points = capital_series(states, day("2026-01-01"), day("2026-01-03"));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(day_text(points[0].day), "2026-01-03");
    EXPECT_TRUE(capital_series({}, day("2026-01-01"), day("2026-01-03")).empty());
}

TEST(PerformanceSeries, ChangesPerKindAgainstTheDayBefore) {
    const std::vector<AccountState> states{
        state(1, kTradingAccount, "2026-02-28", "1000"),
        state(2, kCryptoAccount, "2026-02-28", "500"),
        state(3, kCheckingAccount, "2026-02-28", "200"),
        state(1, kTradingAccount, "2026-03-01", "1010.50"),
        state(2, kCryptoAccount, "2026-03-02", "450"),
        state(4, kCryptoStableAccount, "2026-03-02", "300"),  // opening balance, not a gain
        state(3, kCheckingAccount, "2026-03-02", "180"),
        state(3, kCheckingAccount, "2026-03-02", "190"),  // the day's last state counts
    };
    // On the 2nd both crypto kinds are summed: the value is 450 + 300 = 750, but the change is
    // only 450 - 500 = -50, because account 4 has no earlier balance. Checking gives 190 - 200 =
    // -10. With no states on the 3rd, the crypto change falls back to zero.
    const auto points = performance_series(states, {}, day("2026-03-01"), day("2026-03-03"));
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].day_of_month, 1u);
    EXPECT_EQ(points[0].trading_change.fixed(2), "10.50");
    EXPECT_EQ(points[0].trading_value.fixed(2), "1010.50");
    EXPECT_EQ(points[0].crypto_change.fixed(2), "0.00");
    EXPECT_EQ(points[1].crypto_change.fixed(2), "-50.00");
    EXPECT_EQ(points[1].crypto_value.fixed(2), "750.00");
    EXPECT_EQ(points[1].checking_change.fixed(2), "-10.00");
    EXPECT_EQ(points[1].trading_change.fixed(2), "0.00");
    EXPECT_EQ(points[2].day_of_month, 3u);
    EXPECT_EQ(points[2].crypto_change.fixed(2), "0.00");
}

TEST(PerformanceSeries, TradingAccountsWithDealsChangeByTheirResultsNotTheirDeposits) {
    const std::vector<AccountState> states{
        state(1, kTradingAccount, "2026-02-28", "1000"),
        state(2, kTradingAccount, "2026-02-28", "50"),
        state(1, kTradingAccount, "2026-03-01", "1512.50"),  // a deposit of 500 and 12.50 won
        state(2, kTradingAccount, "2026-03-01", "55"),       // no deals: its balance tells
    };
    TradeResults trades;
    trades.accounts = {1};
    trades.by_day[day("2026-03-01")] = money("12.50");
    trades.by_day[day("2026-03-02")] = money("-0.25");
    // Account 1 is listed in trades.accounts, so it adds its 12.50 result and not the 512.50 rise
    // in its balance; account 2 adds 55 - 50 = 5, making 17.50. The value still uses whole
    // balances, 1512.50 + 55. On the 2nd, -0.25 comes from by_day alone, without a new state.
    const auto points = performance_series(states, trades, day("2026-03-01"), day("2026-03-02"));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].trading_change.fixed(2), "17.50");
    EXPECT_EQ(points[0].trading_value.fixed(2), "1567.50");
    EXPECT_EQ(points[1].trading_change.fixed(2), "-0.25");
}

TEST(AnalyticsRequests, PerformanceMonthIsZeroBasedAndStopsToday) {
    // Month 1 is February, and 2024 is a leap year, hence the 29th as its last day.
    auto feb = performance_request("1:2024", day("2026-12-21"));
    ASSERT_TRUE(feb);
    EXPECT_EQ(day_text(feb->first), "2024-02-01");
    EXPECT_EQ(day_text(feb->last), "2024-02-29");
    auto now = performance_request("11:2026", day("2026-12-21"));
    ASSERT_TRUE(now);
    EXPECT_EQ(day_text(now->last), "2026-12-21");
    for (const char* bad : {"", "12:2026", "-1:2026", "3", "3:", "a:2026", "3:2026x"})
        EXPECT_FALSE(performance_request(bad, day("2026-12-21"))) << bad;
}

TEST(AnalyticsRequests, CapitalRangeFromTheScreensDateFormat) {
    auto year = capital_request(
        R"({"WalletId":0,"from":"2025-01-02T00:00:00Z","to":"2025-12-31T00:00:00Z"})",
        day("2026-12-21"));
    ASSERT_TRUE(year);
    EXPECT_EQ(day_text(year->days.first), "2025-01-02");
    EXPECT_EQ(day_text(year->days.last), "2025-12-31");
    auto current = capital_request(R"({"from":"2026-01-02","to":"2026-12-31"})", day("2026-12-21"));
    ASSERT_TRUE(current);
    EXPECT_EQ(day_text(current->days.last), "2026-12-21");
    // Refused in turn: no text, an array, a missing end, a day that does not exist, an end before
    // the start, a six-year span, and a WalletId that is not a number.
    for (const char* bad :
         {"", "[]", R"({"from":"2026-01-02"})", R"({"from":"2026-02-30","to":"2026-03-01"})",
          R"({"from":"2026-03-02","to":"2026-03-01"})",
          R"({"from":"2020-01-01","to":"2026-01-01"})",
          R"({"WalletId":"x","from":"2026-01-01","to":"2026-01-02"})"})
        EXPECT_FALSE(capital_request(bad, day("2026-12-21"))) << bad;
}

}  // namespace
}  // namespace brevant::engine::analytics
