/*
 * Tests the forecasting library against results that can be worked out without it: closed forms,
 * straight lines, a brute-force search, and series simulated with known parameters. The first
 * tests cover the inputs, which are time frames, prices and aggregated bars; the later ones cover
 * price and volatility models, price levels, smoothing and the backtest. Random series come from
 * Normals with fixed seeds, so each run sees the same data and the tolerances can be tight.
 * Refusals are tested beside the results, since bad input must come back as an error and not as a
 * number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "forecast/arima.hpp"
#include "forecast/bars.hpp"
#include "forecast/denoise.hpp"
#include "forecast/evaluation.hpp"
#include "forecast/levels.hpp"
#include "forecast/price_methods.hpp"
#include "forecast/volatility.hpp"

namespace brevant::engine::forecast {
namespace {

const FitContext kContext{24};
const boost::json::object kNoParams;

// A reproducible normal stream: std::mt19937_64 is specified exactly; the normal comes from our
// own Box–Muller so no library distribution is involved.
class Normals {
  public:
    explicit Normals(std::uint64_t seed) : gen_(seed) {}
    // Shifting by 11 leaves 53 random bits, which are divided by 2^53. The added half keeps u1
    // above zero, where the logarithm would be infinite. Each value uses two draws, in separate
    // statements so that their order is fixed; changing this would change the simulated series and
    // could break the tolerances below.
    double next() {
        const double u1 = (static_cast<double>(gen_() >> 11) + 0.5) / 9007199254740992.0;
        const double u2 = (static_cast<double>(gen_() >> 11) + 0.5) / 9007199254740992.0;
        return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
    }

  private:
    std::mt19937_64 gen_;
};

TEST(Timeframes, NamesAndUtcBuckets) {
    // Spaces, the PERIOD_ prefix and lower case are all accepted, and the result carries the short
    // name.
    EXPECT_EQ(parse_timeframe(" period_h4 ")->name, "H4");
    EXPECT_FALSE(parse_timeframe("H2"));
    // These two need calendar rules. The Unix epoch was a Thursday, so dividing by the length of a
    // week would not start on Monday, and months differ in length.
    const auto w1 = *parse_timeframe("W1"), mn1 = *parse_timeframe("MN1");
    // Wednesday 2024-01-03 12:00 UTC lies in the week of Monday 2024-01-01.
    EXPECT_EQ(bucket_start(w1, 1704283200), 1704067200);
    // 2024-02-29 12:00 lies in February; December rolls over into January.
    EXPECT_EQ(bucket_start(mn1, 1709208000), 1706745600);
    EXPECT_EQ(next_bucket(mn1, 1701388800), 1704067200);
}

TEST(Prices, ExactDecimalTextOnly) {
    struct Case {
        const char* text;
        // A price is a whole number of hundred-millionths, so 1.2345 is 123450000.
        std::optional<std::int64_t> units;
    } cases[] = {{"1.2345", 123450000}, {"-0.5", -50000000},          {"12", 1200000000},
                 {"0.00000001", 1},     {"1.12345678000", 112345678}, {"1.123456789", std::nullopt},
                 {"1e5", std::nullopt}, {"", std::nullopt},           {"1.2.3", std::nullopt}};
    // More than eight decimals pass only if the extra digits are zeros: 1.12345678000 is exact,
    // while 1.123456789 is refused and not rounded.
    for (const auto& c : cases) EXPECT_EQ(parse_price(c.text), c.units) << c.text;
}

TEST(Aggregation, BucketsAcrossBoundariesAndTheIncompleteLastOne) {
    const auto m30 = *parse_timeframe("M30"), h1 = *parse_timeframe("H1");
    // The first two half hours fill the hour from 0. The third bar opens the hour from 3600, whose
    // second half is absent, so that hour is incomplete.
    const std::vector<StoredBar> src = {
        {0, 10, 12, 9, 11, 5}, {1800, 11, 15, 10, 14, 7}, {3600, 14, 14, 8, 9, 1}};
    const auto complete = aggregate(src, m30, h1, false);
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].open, 10);
    EXPECT_EQ(complete[0].high, 15);
    EXPECT_EQ(complete[0].low, 9);
    EXPECT_EQ(complete[0].close, 14);
    // Volumes are added, 5 + 7, while the open comes from the first bar, the close from the last,
    // and high and low are the extremes of both.
    EXPECT_EQ(complete[0].tick_volume, 12);
    EXPECT_EQ(aggregate(src, m30, h1, true).size(), 2u);
}

TEST(Benchmarks, NaiveAndDriftHaveTheirClosedForms) {
    std::vector<double> y;
    for (int t = 0; t < 10; ++t) y.push_back(t);
    auto naive = forecast_price("naive", y, 4, 0.05, kNoParams, kContext);
    ASSERT_TRUE(naive);
    // The two-sided 95 percent point of the normal distribution, matching the 0.05 passed to the
    // forecast.
    const double z = 1.959963984540054;
    for (int h = 1; h <= 4; ++h) {
        EXPECT_DOUBLE_EQ(naive->mean[h - 1], 9);
        // Every change is 1: the naive error variance is 1 per step.
        EXPECT_NEAR(naive->upper[h - 1] - 9, z * std::sqrt(h), 1e-9);
    }
    auto drift = forecast_price("drift", y, 3, 0.05, kNoParams, kContext);
    ASSERT_TRUE(drift);
    // The drift is the average change, (9 - 0) / 9 = 1, so three steps after 9 give 12.
    EXPECT_NEAR(drift->mean[2], 12, 1e-12);
    EXPECT_NEAR(drift->upper[2], 12, 1e-9);  // no spread around a perfectly steady drift
}

TEST(Smoothing, SesFindsTheLeastSquaresFitAndHoltContinuesALine) {
    Normals noise(7);
    std::vector<double> y;
    double level = 100;
    for (int t = 0; t < 300; ++t) {
        // The level itself wanders and each observation adds its own noise, which is the kind of
        // series that simple smoothing suits.
        level += 0.3 * noise.next();
        y.push_back(level + noise.next());
    }
    auto fit = fit_ets(y, Trend::None, 0, 1);
    ASSERT_TRUE(fit);
    // No point of a fine grid over (α, ℓ0) does better than the fit.
    double best = 1e300;
    for (double a = 0.01; a < 1; a += 0.01)
        for (double l0 = y[0] - 3; l0 <= y[0] + 3; l0 += 0.05) {
            // Repeats the smoothing by hand: the error is measured before the level is updated, so
            // it is a true one-step forecast error.
            double l = l0, sse = 0;
            for (double v : y) {
                sse += (v - l) * (v - l);
                l += a * (v - l);
            }
            best = std::min(best, sse);
        }
    // sigma2 times the number of points gives back the sum of squared errors, so both sides are in
    // the same unit. The small factor allows for the optimiser's stopping tolerance.
    EXPECT_LE(fit->sigma2 * y.size(), best * (1 + 1e-6));

    std::vector<double> line;
    for (int t = 0; t < 60; ++t) line.push_back(3 + 2 * t);
    auto holt = forecast_price("holt", line, 5, 0.1, kNoParams, kContext);
    ASSERT_TRUE(holt);
    // The last point has t = 59, so the step h lies at t = 59 + h; the first expected value is
    // 123.
    for (int h = 1; h <= 5; ++h) EXPECT_NEAR(holt->mean[h - 1], 3 + 2 * (59 + h), 1e-4);
}

TEST(Smoothing, HoltWintersRepeatsASeasonAndEtsChoosesATrendForALine) {
    std::vector<double> y;
    // The four offsets add up to zero, so they do not shift the level, and the expected values can
    // be written as line plus offset.
    const double pattern[] = {5, -2, 1, -4};
    for (int t = 0; t < 80; ++t) y.push_back(50 + 0.5 * t + pattern[t % 4]);
    boost::json::object season{{"seasonality", 4}};
    auto hw = forecast_price("holt_winters", y, 8, 0.1, season, kContext);
    ASSERT_TRUE(hw);
    for (int h = 1; h <= 8; ++h)
        EXPECT_NEAR(hw->mean[h - 1], 50 + 0.5 * (79 + h) + pattern[(79 + h) % 4], 1e-3) << h;

    std::vector<double> line;
    for (int t = 0; t < 100; ++t) line.push_back(10 + t);
    auto ets = forecast_price("ets", line, 3, 0.1, kNoParams, kContext);
    ASSERT_TRUE(ets);
    // A model without trend would stay near the last value, 109, while the line reaches 112 three
    // steps later.
    EXPECT_NE(ets->model, "ETS(A,N,N)");
    EXPECT_NEAR(ets->mean[2], 112, 0.05);
}

TEST(Arima, KpssTellsStationaryFromIntegratedAndTheFitFindsTheArCoefficient) {
    Normals noise(11);
    std::vector<double> walk, ar;
    double w = 0, a = 0;
    for (int t = 0; t < 2000; ++t) {
        w += noise.next();
        // Each value keeps 0.6 of the one before, so this series returns to its mean, which is
        // moved to 10 when stored. The walk keeps everything and has no mean to return to.
        a = 0.6 * a + noise.next();
        walk.push_back(w);
        ar.push_back(10 + a);
    }
    EXPECT_EQ(differences_needed(walk), 1);
    EXPECT_EQ(differences_needed(ar), 0);
    // One autoregressive term, no differencing, no moving average, and a mean. This is the form
    // the data was made with, so the estimates can be compared with 0.6, 10 and 1.
    auto fit = fit_arima(ar, {1, 0, 0, true});
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->ar[0], 0.6, 0.05);
    EXPECT_NEAR(fit->mu, 10, 0.2);
    EXPECT_NEAR(fit->sigma2, 1.0, 0.1);
    // The forecast decays towards the mean and the interval widens towards the stationary one.
    const auto f = forecast_arima(*fit, ar, 50);
    EXPECT_NEAR(f.mean.back(), fit->mu, 0.05);
    // After 50 steps 0.6^50 is practically zero, so the forecast error has the spread of the
    // series itself: about sqrt(1 / (1 - 0.36)) = 1.25.
    EXPECT_NEAR(f.sd.back(), std::sqrt(fit->sigma2 / (1 - fit->ar[0] * fit->ar[0])), 0.01);
    auto chosen = auto_arima(walk);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->order.d, 1);
}

TEST(Garch, LikelihoodMatchesADirectSumAndTheFitRecoversTheParameters) {
    Normals noise(3);
    const double omega = 2e-6, alpha = 0.1, beta = 0.85;
    std::vector<double> r;
    // Starts at the long-run variance, 2e-6 / 0.05 = 4e-5, so the series needs no settling time.
    // alpha + beta must stay below 1 for this to exist.
    double var = omega / (1 - alpha - beta), prev = 0;
    for (int t = 0; t < 6000; ++t) {
        var = omega + alpha * prev * prev + beta * var;
        prev = std::sqrt(var) * noise.next();
        r.push_back(prev);
    }
    // Independent: the density of each return under the recursion, summed in log space.
    double expected = 0, v = 0, sample = 0, m = 0;
    for (double x : r) m += x / r.size();
    for (double x : r) sample += (x - m) * (x - m) / (r.size() - 1);
    for (std::size_t t = 0; t < r.size(); ++t) {
        // The recursion needs a first variance, and garch_loglik has to start from the same one,
        // the sample variance with n - 1. Another start would shift the early terms and the sum.
        v = t == 0 ? sample : omega + alpha * r[t - 1] * r[t - 1] + beta * v;
        expected +=
            std::log(std::exp(-r[t] * r[t] / (2 * v)) / std::sqrt(2 * std::numbers::pi * v));
    }
    // The sum runs over 6000 returns and is large, so the tolerance is relative to its size.
    EXPECT_NEAR(garch_loglik(r, 0.0, omega, alpha, beta), expected, 1e-6 * std::abs(expected));
    auto fit = fit_garch(r, GarchKind::Garch);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->alpha, alpha, 0.04);
    EXPECT_NEAR(fit->beta, beta, 0.05);
    // The best fit cannot be less likely than the true parameters. If it were, the optimiser would
    // have stopped too early, even with estimates close enough to pass above.
    EXPECT_GE(fit->loglik, garch_loglik(r, fit->mu, omega, alpha, beta) - 1e-6);
}

TEST(Volatility, RangeEstimatorsAndAnnualFlatForecasts) {
    std::vector<Bar> bars;
    for (int t = 0; t < 40; ++t) bars.push_back({t * 60, 100, 110, 100, 100, 1});
    auto p = forecast_volatility("parkinson", bars, 4, Proxy::SquaredReturn, kNoParams);
    ASSERT_TRUE(p);
    // Parkinson's estimator uses only high and low: ln(110 / 100) / sqrt(4 ln 2) is about 0.0572.
    // The bars are all alike, so the average equals the single bar. Four bars ahead double it,
    // since the root of 4 is 2.
    const double expected = std::log(1.1) / std::sqrt(4 * std::log(2.0));
    EXPECT_NEAR(p->sigma_bar[0], expected, 1e-12);
    EXPECT_NEAR(p->horizon_sigma, expected * 2, 1e-12);
    // A low of 120 above the high of 110 is impossible, and one such bar is enough to refuse the
    // whole series.
    bars[5].low = 120;
    EXPECT_FALSE(forecast_volatility("parkinson", bars, 4, Proxy::SquaredReturn, kNoParams));
    EXPECT_FALSE(forecast_volatility("rolling_std", bars, 0, Proxy::SquaredReturn, kNoParams));
}

TEST(Levels, ClassicPivotsAndClusteredSwings) {
    auto levels = pivot_levels("classic", {0, 95, 110, 90, 100, 0});
    ASSERT_TRUE(levels);
    std::map<std::string, double> by_name;
    for (const auto& l : *levels) by_name[l.name] = l.value;
    // The pivot is (110 + 90 + 100) / 3 = 100. From it R1 = 2 * 100 - 90 and S1 = 2 * 100 - 110,
    // while R3 = 110 + 2 * (100 - 90) and S3 = 90 - 2 * (110 - 100).
    EXPECT_DOUBLE_EQ(by_name["P"], 100);
    EXPECT_DOUBLE_EQ(by_name["R1"], 110);
    EXPECT_DOUBLE_EQ(by_name["S1"], 90);
    EXPECT_DOUBLE_EQ(by_name["R3"], 130);
    EXPECT_DOUBLE_EQ(by_name["S3"], 70);
    EXPECT_FALSE(pivot_levels("astrology", {0, 1, 1, 1, 1, 0}));

    std::vector<Bar> zigzag;
    // Three peaks, 110, 110.2 and 109.9, lie within half a percent of each other and merge into
    // one level at their mean, 110.033. Only two of the troughs have two bars on both sides, fewer
    // than the three touches asked for, so no support appears.
    const double highs[] = {100, 104, 110, 104, 100, 104, 110.2, 104, 100, 104, 109.9, 104, 100};
    for (int i = 0; i < 13; ++i)
        zigzag.push_back({i, highs[i], highs[i], highs[i] - 5, highs[i], 0});
    const auto sr =
        support_resistance(zigzag, {.window = 2, .tolerance_pct = 0.5, .min_touches = 3});
    ASSERT_EQ(sr.size(), 1u);
    EXPECT_EQ(sr[0].name, "resistance");
    EXPECT_EQ(sr[0].touches, 3);
    EXPECT_NEAR(sr[0].value, 110.033, 0.01);
}

TEST(Denoise, CausalMethodsNeverLookAheadAndSavitzkyGolayKeepsAQuadratic) {
    std::vector<double> x;
    for (int i = 0; i < 50; ++i) x.push_back(std::sin(i / 3.0) * 10 + i);
    for (const char* method : {"ema", "kalman", "savgol", "hampel"}) {
        boost::json::object params{{"causality", "causal"}};
        auto a = denoise(method, x, params);
        auto changed = x;
        // A huge jump at index 40 would show in earlier outputs if a filter used later values. The
        // outputs from 40 on may differ and are not compared.
        changed[40] += 1000;
        auto b = denoise(method, changed, params);
        ASSERT_TRUE(a && b) << method;
        for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ((*a)[i], (*b)[i]) << method << " " << i;
    }
    std::vector<double> q;
    for (int i = 0; i < 30; ++i) q.push_back(0.5 * i * i - 3 * i + 2);
    auto s = denoise("savgol", q, boost::json::object{{"window", 7}, {"polyorder", 2}});
    ASSERT_TRUE(s);
    // A local fit of degree 2 reproduces a quadratic exactly, and the loop includes both ends,
    // where the window cannot be centred.
    for (int i = 0; i < 30; ++i) EXPECT_NEAR((*s)[i], q[i], 1e-8);
}

TEST(Evaluation, DriftIsPerfectOnALineAndShortHistoriesAreRefused) {
    std::vector<Bar> bars;
    // Only the close carries a price; the other fields are zero because these two methods forecast
    // from closes.
    for (int t = 0; t < 200; ++t) bars.push_back({t * 3600, 0, 0, 0, 100.0 + t, 0});
    EvaluationRequest req{12, 5, 20, 10, {"drift", "naive"}, {}, kContext};
    auto results = evaluate(bars, req);
    ASSERT_TRUE(results);
    const auto& drift = (*results)[0];
    EXPECT_TRUE(drift.success);
    EXPECT_NEAR(drift.avg_rmse, 0, 1e-9);
    EXPECT_DOUBLE_EQ(drift.directional_accuracy, 1.0);
    EXPECT_DOUBLE_EQ(drift.win_rate, 1.0);
    EXPECT_EQ(drift.steps.size(), 5u);
    // The last anchor leaves exactly the 12 bars of the horizon after it: from bar 187 the
    // forecast reaches bar 199, the last one.
    EXPECT_EQ(drift.steps.back().anchor_time, (199 - 12) * 3600);
    EXPECT_DOUBLE_EQ((*results)[1].directional_accuracy, 0.0);  // a flat forecast never trades
    // Twenty steps do not fit into 200 bars, and the request is refused instead of being run with
    // fewer steps.
    req.steps = 20;
    EXPECT_FALSE(evaluate(bars, req));
}

TEST(PriceMethods, BadInputIsASentence) {
    const std::vector<double> y(100, 5.0);
    EXPECT_FALSE(forecast_price("naive", y, 0, 0.1, kNoParams, kContext));
    EXPECT_FALSE(forecast_price("nope", y, 3, 0.1, kNoParams, kContext));
    EXPECT_FALSE(
        forecast_price("ar_returns", y, 3, 0.1, boost::json::object{{"lags", "x"}}, kContext));
    std::vector<double> nan_y(50, 1.0);
    // One missing value in the middle is enough to refuse the series; it is not skipped or filled.
    nan_y[10] = std::nan("");
    EXPECT_FALSE(forecast_price("ses", nan_y, 3, 0.1, kNoParams, kContext));
    // A constant series is a documented degenerate case: the forecast is the constant, no spread.
    for (const char* m : {"ses", "holt", "theta", "arima", "ets"}) {
        auto f = forecast_price(m, y, 3, 0.1, kNoParams, kContext);
        ASSERT_TRUE(f) << m << ": " << f.error();
        EXPECT_NEAR(f->mean[2], 5.0, 1e-6) << m;
    }
}

}  // namespace
}  // namespace brevant::engine::forecast
