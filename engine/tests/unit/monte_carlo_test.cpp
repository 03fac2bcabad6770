/*
 * Checks the Monte Carlo resampling of a list of trade results, mostly through inputs whose answer
 * can be worked out by hand. Most tests build a McRequest, pass it to run_monte_carlo with a
 * starting deposit and read the returned percentiles, probabilities and ranks. The random
 * generator is pinned first, because repeatable runs rest on it. The refusal tests call
 * check_request and check_inputs directly, then confirm that run_monte_carlo fails with the same
 * sentence.
 */
#include "backtest/monte_carlo.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <cmath>
#include <limits>
#include <vector>

namespace brevant::engine::backtest {
namespace {

// The second constructor argument picks another stream under the same seed: 42 with 0 and 42 with
// 7 give unrelated first values. Changing the seeding or the step function breaks these constants,
// and with them every result that a stored seed should reproduce.
TEST(MonteCarloGenerator, GivesTheSameStreamOnEveryMachine) {
    // Pinned from an independent implementation of splitmix64 + xoshiro256**.
    Xoshiro256 a(42, 0);
    EXPECT_EQ(a.next(), 0x15780b2e0c2ec716ull);
    EXPECT_EQ(a.next(), 0x6104d9866d113a7eull);
    EXPECT_EQ(a.next(), 0xae17533239e499a1ull);
    Xoshiro256 b(42, 7);
    EXPECT_EQ(b.next(), 0xab0b230f7fc48e9aull);
    EXPECT_EQ(b.next(), 0x048b0576862255caull);
}

// Fifty trades of 5 leave nothing to chance, so both methods must end at 1000 + 50 × 5 = 1250 in
// every simulation.
TEST(MonteCarlo, ConstantTradesGiveOnePathWithoutSpread) {
    const std::vector<double> trades(50, 5.0);
    for (auto method : {McMethod::Shuffle, McMethod::Bootstrap}) {
        McRequest req;
        req.n_sims = 500;
        req.method = method;
        auto r = run_monte_carlo(trades, 1000, req);
        ASSERT_TRUE(r) << r.error();
        EXPECT_DOUBLE_EQ(r->final_equity.p5, 1250);
        EXPECT_DOUBLE_EQ(r->final_equity.p95, 1250);
        EXPECT_DOUBLE_EQ(r->max_drawdown.p95, 0);
        EXPECT_DOUBLE_EQ(r->prob_ruin, 0);
        EXPECT_DOUBLE_EQ(r->prob_loss, 0);
        ASSERT_EQ(r->fan.size(), r->fan_x.size());
        for (std::size_t k = 0; k < r->fan.size(); ++k) {
            EXPECT_DOUBLE_EQ(r->fan[k].p5, r->fan[k].p95);
            // fan_x holds the number of trades taken so far, so the balance at each point of the
            // fan is the deposit plus 5 per trade.
            EXPECT_DOUBLE_EQ(r->fan[k].p50, 1000 + 5.0 * r->fan_x[k]);
        }
        // With all end balances equal the histogram has no width to divide, and all 500
        // simulations land in the first bin.
        EXPECT_EQ(r->histogram_counts[0], 500);
    }
}

// Chance of at least at_least hits in n independent draws of probability p. The inner loop builds
// the binomial coefficient by multiplying before dividing, so each step is itself a whole
// coefficient: for n = 10 and k = 3 it goes 10, 45, 120.
double binomial_tail(int n, double p, int at_least) {
    double sum = 0;
    for (int k = at_least; k <= n; ++k) {
        double c = 1;
        for (int i = 0; i < k; ++i) c = c * (n - i) / (i + 1);
        sum += c * std::pow(p, k) * std::pow(1 - p, n - k);
    }
    return sum;
}

TEST(MonteCarlo, TwoValuedTradesGiveTheBinomialRuinProbability) {
    // Trades of 0 or -100 from 1000: the peak never rises, so a 30 % drawdown is reached exactly
    // when a resample holds 3 or more losses among its 10 trades, a binomial tail with p = 0.3.
    std::vector<double> trades{0, 0, -100, 0, 0, -100, 0, 0, -100, 0};
    McRequest req;
    req.n_sims = 20'000;
    req.method = McMethod::Bootstrap;
    req.ruin_drawdown = 0.3;
    req.seed = 2024;
    auto r = run_monte_carlo(trades, 1000, req);
    ASSERT_TRUE(r) << r.error();
    const double ruin = binomial_tail(10, 0.3, 3);  // 0.6172
    // One loss is enough to end below the deposit, since no trade in the list wins anything back.
    const double loss = binomial_tail(10, 0.3, 1);  // 0.9718
    // Four standard errors of a 20,000-sample share: at most 0.0137.
    const double tolerance = 4 * std::sqrt(ruin * (1 - ruin) / req.n_sims);
    EXPECT_NEAR(r->prob_ruin, ruin, tolerance);
    // The loss share lies close to 1, so its own standard error is smaller and the band narrows to
    // about 0.0047.
    EXPECT_NEAR(r->prob_loss, loss, 4 * std::sqrt(loss * (1 - loss) / req.n_sims));
    // A shuffle keeps the three losses, so every order reaches the 30 % drawdown.
    req.method = McMethod::Shuffle;
    auto s = run_monte_carlo(trades, 1000, req);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->prob_ruin, 1);
    // Three losses of 100 always remain after a shuffle, so even the 5th percentile is exactly
    // 700.
    EXPECT_DOUBLE_EQ(s->final_equity.p5, 700);
}

TEST(MonteCarlo, ASeedGivesTheSameAnswerWithAnyNumberOfThreads) {
    std::vector<double> trades;
    // The values run from -4.5 to 5.5 in steps of 1 in a scattered order (-4.5, -0.5, 3.5 and so
    // on), so wins and losses mix and the order of trades affects the drawdown.
    for (int i = 0; i < 300; ++i) trades.push_back(((i * 37) % 11) - 4.5);
    McRequest req;
    req.n_sims = 3000;
    req.seed = 7;
    req.threads = 1;
    auto one = run_monte_carlo(trades, 500, req);
    req.threads = 6;
    auto six = run_monte_carlo(trades, 500, req);
    ASSERT_TRUE(one && six);
    // Comparing the serialized text catches a difference in any reported field, down to the last
    // digit of a double. Random numbers must therefore not depend on which thread runs a
    // simulation, nor sums on the order in which threads finish.
    EXPECT_EQ(boost::json::serialize(to_json(*one)), boost::json::serialize(to_json(*six)));
    // Without this second seed the test would also pass if the seed were ignored.
    req.seed = 8;
    auto other = run_monte_carlo(trades, 500, req);
    EXPECT_NE(boost::json::serialize(to_json(*one)), boost::json::serialize(to_json(*other)));
}

TEST(MonteCarlo, TheActualRunIsRankedAmongTheSimulations) {
    // Losses first, then the wins: the deepest possible drawdown of any order.
    std::vector<double> trades{-50, -50, -50, 40, 40, 40, 40};
    McRequest req;
    req.n_sims = 2000;
    auto r = run_monte_carlo(trades, 1000, req);
    ASSERT_TRUE(r);
    // The balance falls from 1000 to 850 before the first win. The losses add up to 150, so no
    // reordering can fall further, and the actual run ranks at the top.
    EXPECT_DOUBLE_EQ(r->actual.max_drawdown, 150);
    EXPECT_EQ(r->actual.longest_losing_streak, 3);
    EXPECT_DOUBLE_EQ(r->actual_max_drawdown_percentile, 100);
    // Equal results count towards the rank: a tie with every simulation gives 100, not 0.
    EXPECT_DOUBLE_EQ(r->actual_final_equity_percentile, 100);  // every order ends at 1010
}

TEST(MonteCarlo, RefusesRequestsOutOfRange) {
    const std::vector<double> trades{1, -1};
    const boost::json::object range{{"min", 1}, {"max", 20'000}};
    struct Case {
        int sims;
        double ruin;
        const char* code;
        boost::json::object params;
    };
    for (const auto& c : {Case{0, 0.5, "backtest.mc.simulations", range},
                          Case{20'001, 0.5, "backtest.mc.simulations", range},
                          Case{100, 0, "backtest.mc.ruin_drawdown", {}},
                          Case{100, 1.5, "backtest.mc.ruin_drawdown", {}}}) {
        McRequest req;
        req.n_sims = c.sims;
        req.ruin_drawdown = c.ruin;
        auto checked = check_request(req);
        ASSERT_FALSE(checked) << c.sims << " " << c.ruin;
        EXPECT_EQ(checked.error().code, c.code);
        EXPECT_EQ(checked.error().params, c.params);
        auto run = run_monte_carlo(trades, 1000, req);
        ASSERT_FALSE(run);
        // run_monte_carlo reports only the sentence, while check_request also carries a code and
        // the parameters for it.
        EXPECT_EQ(run.error(), checked.error().text);
    }
}

TEST(MonteCarlo, RefusesRunsItCannotSimulate) {
    struct Case {
        std::vector<double> trades;
        double deposit;
        const char* sentence;
        const char* code;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& c : {
             Case{{1, -1}, 0, "The run's initial deposit must be above 0.", "backtest.mc.deposit"},
             Case{{1, -1},
                  std::nan(""),
                  "The run's initial deposit must be above 0.",
                  "backtest.mc.deposit"},
             Case{{}, 1000, "The run has no closed trades to resample.", "backtest.mc.no_trades"},
             Case{{1, inf},
                  1000,
                  "A trade result is not a finite number.",
                  "backtest.mc.trade_not_finite"},
         }) {
        auto checked = check_inputs(c.trades, c.deposit);
        ASSERT_FALSE(checked) << c.code;
        EXPECT_EQ(checked.error().text, c.sentence);
        EXPECT_EQ(checked.error().code, c.code);
        auto run = run_monte_carlo(c.trades, c.deposit, McRequest{});
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error(), c.sentence);
    }
    EXPECT_TRUE(check_inputs(std::vector<double>{1, -1}, 1000));
}

// The rank is the share times n - 1 in sorted order. For five values the 5th percentile sits at
// 0.05 × 4 = 0.2, which gives 1 + 0.2 = 1.2, and the 95th at 3.8, which gives 4.8.
TEST(MonteCarlo, PercentilesInterpolateLinearly) {
    std::vector<double> v{4, 1, 3, 2, 5};
    const auto p = percentiles_of(v);
    EXPECT_DOUBLE_EQ(p.p5, 1.2);
    EXPECT_DOUBLE_EQ(p.p25, 2);
    EXPECT_DOUBLE_EQ(p.p50, 3);
    EXPECT_DOUBLE_EQ(p.p95, 4.8);
}

}  // namespace
}  // namespace brevant::engine::backtest
