/*
 * Forecasts a price series with a method chosen by name and puts a prediction interval around the
 * mean path. forecast_price checks the shared inputs, turns alpha into a normal quantile z and
 * runs the matching branch. Simple methods compute their mean and standard deviation in place,
 * while the smoothing methods go through fit_ets and from_ets; most paths end in with_interval,
 * but ar_returns builds its bounds itself because it works on log returns. price_methods describes
 * the same names for listings. Failures come back as sentences, and apart from the constant method
 * list no state is kept.
 */
#include "forecast/price_methods.hpp"

#include <fmt/format.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "forecast/arima.hpp"
#include "forecast/optimize.hpp"
#include "forecast/params.hpp"
#include "forecast/stats.hpp"

namespace brevant::engine::forecast {

namespace {

constexpr std::string_view kSeason = "Season length in bars (0: the timeframe's natural cycle)";

// sd must have an entry for each step of mean, since it is indexed by the same h. The bounds are
// symmetric around the mean.
PriceForecast with_interval(std::vector<double> mean, std::span<const double> sd, double z,
                            std::string model = {}) {
    PriceForecast f{std::move(mean), {}, {}, std::move(model)};
    for (std::size_t h = 0; h < f.mean.size(); ++h) {
        f.lower.push_back(f.mean[h] - z * sd[h]);
        f.upper.push_back(f.mean[h] + z * sd[h]);
    }
    return f;
}

// The fit stores variances as multiples of the one-step variance, so each step's deviation is the
// root of sigma2 times its factor.
PriceForecast from_ets(const EtsFit& fit, double z) {
    std::vector<double> sd;
    for (double v : fit.variance_factor) sd.push_back(std::sqrt(fit.sigma2 * v));
    return with_interval(fit.mean, sd, z, fit.name);
}

std::vector<double> diffs(std::span<const double> y) {
    std::vector<double> d;
    for (std::size_t i = 1; i < y.size(); ++i) d.push_back(y[i] - y[i - 1]);
    return d;
}

// A request of 0, or none, takes the timeframe's season. Two full cycles are required, so a season
// of 24 needs 48 bars; callers rely on this to index a whole season back from the end.
std::expected<int, std::string> season_of(const boost::json::object& params,
                                          const FitContext& context, std::size_t n) {
    auto m = int_param(params, "seasonality", 0, 0, 10'000);
    if (!m) return m;
    const int season = *m ? *m : context.default_season;
    if (season < 2 || static_cast<std::size_t>(2 * season) > n)
        return std::unexpected(fmt::format("A season of {} bars needs at least {} bars of history.",
                                           season, 2 * std::max(season, 2)));
    return season;
}

// Linear autoregression of log returns by least squares; the mean path and the cumulated
// interval are turned back into prices.
std::expected<PriceForecast, std::string> ar_returns(std::span<const double> y, int horizon,
                                                     double z, int p) {
    // Written as a negated comparison so that NaN is refused too, before any logarithm is taken.
    if (std::ranges::any_of(y, [](double v) { return !(v > 0); }))
        return std::unexpected("Returns need positive prices.");
    std::vector<double> r;
    for (std::size_t i = 1; i < y.size(); ++i) r.push_back(std::log(y[i] / y[i - 1]));
    const std::size_t n = r.size();
    // n counts returns, one fewer than the bars, which is why the message adds 11 rather than 10.
    // Order 5 needs 25 returns and so 26 bars.
    if (n < static_cast<std::size_t>(3 * p + 10))
        return std::unexpected(
            fmt::format("An autoregression of order {} needs at least {} bars.", p, 3 * p + 11));
    // One row per return that has p predecessors. Column 0 is the intercept and column i + 1 holds
    // the return i + 1 bars earlier, an order the forecast loop below must match.
    Eigen::MatrixXd X(n - p, p + 1);
    Eigen::VectorXd Y(n - p);
    for (std::size_t t = p; t < n; ++t) {
        X(t - p, 0) = 1.0;
        for (int i = 0; i < p; ++i) X(t - p, i + 1) = r[t - 1 - i];
        Y(t - p) = r[t];
    }
    // Column pivoting lets the solve cope with dependent columns, as when constant prices make all
    // lagged returns zero.
    const Eigen::VectorXd beta = X.colPivHouseholderQr().solve(Y);
    const Eigen::VectorXd resid = Y - X * beta;
    // Degrees of freedom are the rows less the p + 1 coefficients: 25 returns with p = 5 leave 20
    // - 6 = 14.
    const double sigma2 = resid.squaredNorm() / std::max<double>(1.0, double(n - p) - (p + 1));
    std::vector<double> hist(r), psi;
    PriceForecast f;
    double cum = 0, last = y.back();
    for (int h = 0; h < horizon; ++h) {
        double v = beta(0);
        for (int i = 0; i < p; ++i) v += beta(i + 1) * hist[hist.size() - 1 - i];
        // Each forecast joins the history so that later steps can use it as a lagged return.
        hist.push_back(v);
        cum += v;
        // psi[h] is the effect of a one-off shock on the return h steps later. It starts at 1 and
        // follows the lag coefficients, so beta(0), the intercept, takes no part.
        double w = h == 0 ? 1.0 : 0.0;
        for (int i = 1; i <= std::min(h, p); ++i) w += beta(i) * psi[h - i];
        psi.push_back(w);
        // The cumulated return's error: e_{T+k} weighs Σ_{j ≤ h+1−k} ψ_j.
        double var = 0, partial = 0;
        // With one lag and a coefficient of 0.5, psi runs 1, 0.5. The partial sums at the second
        // step are 1 and 1.5, so var is 1 + 2.25 = 3.25.
        for (int k = 0; k <= h; ++k) {
            partial += psi[k];
            var += partial * partial;
        }
        const double sd = std::sqrt(sigma2 * var);
        // Mean and bounds are exponentiated from cumulated log returns, so the interval is uneven
        // around the mean and its lower bound cannot go negative.
        f.mean.push_back(last * std::exp(cum));
        f.lower.push_back(last * std::exp(cum - z * sd));
        f.upper.push_back(last * std::exp(cum + z * sd));
    }
    f.model = fmt::format("AR({}) on log returns", p);
    return f;
}

}  // namespace

const std::vector<MethodInfo>& price_methods() {
    // Built on the first call and shared afterwards. The names must match the comparisons in
    // forecast_price, and the default texts must match the fallbacks passed to int_param there,
    // because nothing links the two.
    static const std::vector<MethodInfo> methods = {
        {"naive", "baseline", "Last value carried forward (random walk)", {}, false},
        {"drift", "baseline", "Random walk with the average historical change", {}, false},
        {"seasonal_naive",
         "baseline",
         "The value one season earlier",
         {{"seasonality", "int", "0", kSeason}},
         false},
        {"mean", "baseline", "Historical mean (of returns when the target is return)", {}, true},
        {"ses", "exponential_smoothing", "Simple exponential smoothing (level only)", {}, false},
        {"holt", "exponential_smoothing", "Holt's linear trend", {}, false},
        {"damped_holt", "exponential_smoothing", "Holt's trend, damped", {}, false},
        {"holt_winters",
         "exponential_smoothing",
         "Holt–Winters, additive season",
         {{"seasonality", "int", "0", kSeason}},
         false},
        {"ets",
         "exponential_smoothing",
         "Exponential smoothing with the model chosen by AICc among ETS(A,N,N), (A,A,N), "
         "(A,Ad,N) and, with a season, (A,A,A) and (A,Ad,A)",
         {{"seasonality", "int", "-1",
           "Season length in bars; -1 for none, 0 for the timeframe's"}},
         false},
        {"theta",
         "theta",
         "Theta method: simple exponential smoothing with half the linear drift",
         {},
         false},
        {"arima",
         "arima",
         "ARIMA with the order chosen stepwise by AICc (d from KPSS tests)",
         {{"max_p", "int", "5", "Largest AR order tried"},
          {"max_q", "int", "5", "Largest MA order tried"}},
         false},
        {"ar_returns",
         "regression",
         "Linear autoregression of log returns",
         {{"lags", "int", "5", "Number of lagged returns"}},
         true},
    };
    return methods;
}

// These shared checks run before the method name is looked at, so a bad horizon is reported even
// for an unknown method.
std::expected<PriceForecast, std::string> forecast_price(std::string_view method,
                                                         std::span<const double> y, int horizon,
                                                         double ci_alpha,
                                                         const boost::json::object& params,
                                                         const FitContext& context) {
    if (horizon < 1) return std::unexpected("The horizon must be at least 1 bar.");
    // The negated form also refuses NaN.
    if (!(ci_alpha > 0 && ci_alpha < 1))
        return std::unexpected("The confidence level alpha must lie between 0 and 1.");
    if (y.size() < 3) return std::unexpected("At least 3 bars of history are needed.");
    if (std::ranges::any_of(y, [](double v) { return !std::isfinite(v); }))
        return std::unexpected("The history holds values that are not numbers.");
    // Alpha is split over both tails: 0.05 asks for the 0.975 quantile, about 1.96.
    const double z = normal_quantile(1 - ci_alpha / 2);
    const std::size_t n = y.size();

    if (method == "naive" || method == "drift") {
        const auto d = diffs(y);
        const double slope = method == "drift" ? mean(d) : 0.0;
        double s2 = 0;
        for (double v : d) s2 += (v - slope) * (v - slope);
        // Drift spends one degree of freedom on its estimated slope; naive assumes a slope of zero
        // and divides by the full count.
        s2 /= std::max<double>(1, double(d.size()) - (method == "drift" ? 1 : 0));
        std::vector<double> m, sd;
        for (int h = 1; h <= horizon; ++h) {
            m.push_back(y.back() + h * slope);
            // The uncertainty of the slope itself adds h / (n - 1) to the variance. For naive the
            // deviation grows with the root of h alone, doubling from step 1 to step 4.
            const double extra = method == "drift" ? double(h) / double(n - 1) : 0.0;
            sd.push_back(std::sqrt(s2 * h * (1 + extra)));
        }
        return with_interval(std::move(m), sd, z);
    }
    if (method == "mean") {
        // The variance of a new value plus that of the estimated mean, which is the 1 / n share;
        // it is the same at all horizons.
        const double m = mean(y), sd = std::sqrt(variance(y) * (1 + 1.0 / n));
        return with_interval(std::vector<double>(horizon, m), std::vector<double>(horizon, sd), z);
    }
    if (method == "seasonal_naive") {
        auto season = season_of(params, context, n);
        if (!season) return std::unexpected(season.error());
        const std::size_t m = *season;
        double s2 = 0;
        for (std::size_t t = m; t < n; ++t) s2 += (y[t] - y[t - m]) * (y[t] - y[t - m]);
        s2 /= double(n - m);
        std::vector<double> f, sd;
        for (int h = 1; h <= horizon; ++h) {
            // Repeats the last full season. With n = 10 and m = 4, steps 1 to 4 read y[6] to y[9]
            // and step 5 returns to y[6].
            f.push_back(y[n - m + (h - 1) % m]);
            // Integer division is intended: the variance grows once per completed season, so with
            // m = 4 steps 1 to 4 use a factor of 1 and steps 5 to 8 a factor of 2.
            sd.push_back(std::sqrt(s2 * (1 + (h - 1) / static_cast<int>(m))));
        }
        return with_interval(std::move(f), sd, z);
    }
    auto ets = [&](Trend trend, int season) -> std::expected<PriceForecast, std::string> {
        auto fit = fit_ets(y, trend, season, horizon);
        if (!fit) return std::unexpected(fit.error());
        return from_ets(*fit, z);
    };
    if (method == "ses") return ets(Trend::None, 0);
    if (method == "holt") return ets(Trend::Additive, 0);
    if (method == "damped_holt") return ets(Trend::Damped, 0);
    if (method == "holt_winters") {
        auto season = season_of(params, context, n);
        if (!season) return std::unexpected(season.error());
        return ets(Trend::Additive, *season);
    }
    // Here -1 means no season and 0 the timeframe's own. season_of accepts nothing below 0, so it
    // is called only after the -1 case is ruled out.
    if (method == "ets") {
        auto requested = int_param(params, "seasonality", -1, -1, 10'000);
        if (!requested) return std::unexpected(requested.error());
        int season = 0;
        if (*requested >= 0) {
            auto s = season_of(params, context, n);
            if (!s) return std::unexpected(s.error());
            season = *s;
        }
        // Without a season three models compete, with one five. A model that fails to fit is
        // skipped, and the strict comparison keeps the earlier model on a tie.
        std::optional<EtsFit> best;
        for (Trend trend : {Trend::None, Trend::Additive, Trend::Damped})
            for (int m : season ? std::vector{0, season} : std::vector{0}) {
                // A season without a trend is not among the candidates that the catalogue lists
                // for this method.
                if (m && trend == Trend::None) continue;
                auto fit = fit_ets(y, trend, m, horizon);
                if (fit && (!best || fit->aicc < best->aicc)) best = std::move(*fit);
            }
        if (!best) return std::unexpected("No exponential smoothing model fits this history.");
        return from_ets(*best, z);
    }
    if (method == "theta") {
        auto fit = fit_ets(y, Trend::None, 0, horizon);
        if (!fit) return std::unexpected(fit.error());
        // Drift: half the least-squares slope of the series on time.
        const double tm = (n - 1) / 2.0, ym = mean(y);
        double sxy = 0, sxx = 0;
        for (std::size_t t = 0; t < n; ++t) {
            sxy += (t - tm) * (y[t] - ym);
            sxx += (t - tm) * (t - tm);
        }
        // sxx is positive because at least 3 bars are guaranteed by the checks above.
        const double b0 = sxy / sxx;
        const double alpha = fit->alpha;
        auto out = from_ets(*fit, z);
        const double decay = std::pow(1 - alpha, double(n)) / std::max(alpha, 1e-12);
        for (int h = 1; h <= horizon; ++h) {
            // The shift rises by half the slope per step, on top of a starting part set by alpha.
            // With alpha = 1 decay is 0, so step 1 moves by b0 / 2 and step 2 by b0. Mean and
            // bounds move together, which leaves the interval as wide as that of simple smoothing.
            const double shift = b0 / 2 * (h - 1 + 1 / std::max(alpha, 1e-12) - decay);
            out.mean[h - 1] += shift;
            out.lower[h - 1] += shift;
            out.upper[h - 1] += shift;
        }
        out.model = "Theta";
        return out;
    }
    if (method == "arima") {
        // The caps bound the order search; the differencing order is not a parameter and is read
        // from the fit for the model name.
        auto max_p = int_param(params, "max_p", 5, 0, 8);
        if (!max_p) return std::unexpected(max_p.error());
        auto max_q = int_param(params, "max_q", 5, 0, 8);
        if (!max_q) return std::unexpected(max_q.error());
        auto fit = auto_arima(y, *max_p, *max_q);
        if (!fit) return std::unexpected(fit.error());
        auto f = forecast_arima(*fit, y, horizon);
        return with_interval(
            std::move(f.mean), f.sd, z,
            fmt::format("ARIMA({},{},{}){}", fit->order.p, fit->order.d, fit->order.q,
                        fit->order.constant ? " with constant" : ""));
    }
    if (method == "ar_returns") {
        auto lags = int_param(params, "lags", 5, 1, 50);
        if (!lags) return std::unexpected(lags.error());
        return ar_returns(y, horizon, z, *lags);
    }
    return std::unexpected(fmt::format("The forecast method {} is not known.", method));
}

}  // namespace brevant::engine::forecast
