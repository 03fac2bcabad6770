/*
 * Turns bars into a variance estimate and then into a per-step σ path plus one σ for the whole
 * horizon. forecast_volatility is the entry: it checks the input, builds log returns and branches
 * on the method name. The rolling, exponentially weighted and range branches end in one variance
 * that `flat` repeats over the horizon, while the GARCH family and HAR produce a variance that
 * changes from step to step. In both cases variances, not deviations, add up over time, and the
 * root is taken last.
 */
#include "forecast/volatility.hpp"

#include <fmt/format.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "forecast/optimize.hpp"
#include "forecast/params.hpp"
#include "forecast/stats.hpp"

namespace brevant::engine::forecast {

namespace {

constexpr std::string_view kWindow = "Number of bars in the estimation window";

// n bars give n−1 returns, and r[i−1] belongs to bars[i]; fewer than two bars give none. Closes
// 100, 110, 99 give about 0.0953 and −0.1054. Prices must be positive, which forecast_volatility
// checks before calling.
std::vector<double> log_returns(std::span<const Bar> bars) {
    std::vector<double> r;
    for (std::size_t i = 1; i < bars.size(); ++i)
        r.push_back(std::log(bars[i].close / bars[i - 1].close));
    return r;
}

// The variance proxy of one return: r², the scaled |r|² or the bias-corrected exp(log r²).
double proxy_value(double r, Proxy proxy) {
    switch (proxy) {
        case Proxy::SquaredReturn:
            return r * r;
        case Proxy::AbsReturn: {
            const double a = std::abs(r) * std::sqrt(std::numbers::pi / 2);
            return a * a;
        }
        case Proxy::LogR2:
            return r * r;  // averaged in log space by the caller
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return r * r;
}

// LogR2 takes a geometric mean of r² and corrects its bias; the other proxies take a plain mean of
// proxy_value. No sample mean is subtracted, so drift counts towards the result. Empty input gives
// 0.
double proxy_mean(std::span<const double> r, Proxy proxy) {
    if (r.empty()) return 0.0;
    if (proxy == Proxy::LogR2) {
        // E[log χ²₁] = −1.27036; exp of the mean log r² undoes that bias.
        double s = 0;
        // The floor keeps a zero return finite: its log becomes about −690.8 instead of −∞, which
        // would turn the whole estimate into 0.
        for (double v : r) s += std::log(std::max(v * v, 1e-300));
        return std::exp(s / r.size() + 1.2703628454614782);
    }
    double s = 0;
    for (double v : r) s += proxy_value(v, proxy);
    return s / r.size();
}

VolatilityForecast flat(double variance, int horizon) {
    // The range formulas can go negative when open or close lies outside low to high; the clamp
    // turns that into 0 rather than NaN.
    const double sd = std::sqrt(std::max(variance, 0.0));
    return {std::vector<double>(horizon, sd), sd * std::sqrt(double(horizon))};
}

// Averages a per-bar term over the window, which must not be empty. A name that matches none of
// the branches ends in the Yang–Zhang part, so the caller has to filter names first.
double range_variance(std::string_view method, std::span<const Bar> w) {
    double s = 0;
    const double n = w.size();
    if (method == "parkinson") {
        // A bar with high 102 and low 100 has log range 0.0198, squared 0.000392; divided by 4 ln
        // 2 ≈ 2.7726 that is a variance of about 0.000141, or σ of 1.19 %.
        for (const auto& b : w) s += std::pow(std::log(b.high / b.low), 2);
        return s / (4 * std::log(2.0) * n);
    }
    if (method == "garman_klass") {
        for (const auto& b : w)
            s += 0.5 * std::pow(std::log(b.high / b.low), 2) -
                 (2 * std::log(2.0) - 1) * std::pow(std::log(b.close / b.open), 2);
        return s / n;
    }
    // A bar that opens at its low and closes at its high adds 0, because each product then has a
    // factor log 1. That is how a pure trend stays out of the estimate.
    auto rs = [](const Bar& b) {
        return std::log(b.high / b.close) * std::log(b.high / b.open) +
               std::log(b.low / b.close) * std::log(b.low / b.open);
    };
    if (method == "rogers_satchell") {
        for (const auto& b : w) s += rs(b);
        return s / n;
    }
    // Yang–Zhang over bars 1..n−1 of the window (each needs the previous close).
    std::vector<double> overnight, open_close;
    double rs_sum = 0;
    for (std::size_t i = 1; i < w.size(); ++i) {
        overnight.push_back(std::log(w[i].open / w[i - 1].close));
        open_close.push_back(std::log(w[i].close / w[i].open));
        rs_sum += rs(w[i]);
    }
    const double m = overnight.size();
    // m counts the bars that have a predecessor in the window, so a window of 20 gives m = 19 and
    // k = 0.34 / (1.34 + 20/18) ≈ 0.139. m = 1 would divide by zero, hence the caller's minimum
    // window of 3.
    const double k = 0.34 / (1.34 + (m + 1) / (m - 1));
    return variance(overnight) + k * variance(open_close) + (1 - k) * rs_sum / m;
}

}  // namespace

// The list is built once, on the first call, and the reference stays valid afterwards. Names must
// match the strings compared in forecast_volatility, and the default texts repeat the fallbacks
// coded there (20, 0.94, 1, 5, 22), so change both together.
const std::vector<MethodInfo>& volatility_methods() {
    static const std::vector<MethodInfo> methods = {
        {"rolling_std",
         "historical",
         "Standard deviation of the last returns",
         {{"window", "int", "20", kWindow}},
         false},
        {"ewma",
         "historical",
         "Exponentially weighted variance (RiskMetrics)",
         {{"lambda", "float", "0.94", "Decay of the weights"}},
         false},
        {"garch", "garch", "GARCH(1,1), Gaussian maximum likelihood", {}, false},
        {"gjr_garch", "garch", "GJR-GARCH(1,1): larger response to falls", {}, false},
        {"egarch", "garch", "EGARCH(1,1): log variance with an asymmetric response", {}, false},
        {"har_rv",
         "realised",
         "HAR on the variance proxy: daily, weekly and monthly averages",
         {{"short", "int", "1", "Bars of the short average"},
          {"medium", "int", "5", "Bars of the medium average"},
          {"long", "int", "22", "Bars of the long average"}},
         false},
        {"parkinson",
         "range",
         "Parkinson high–low estimator",
         {{"window", "int", "20", kWindow}},
         false},
        {"garman_klass",
         "range",
         "Garman–Klass open–high–low–close estimator",
         {{"window", "int", "20", kWindow}},
         false},
        {"rogers_satchell",
         "range",
         "Rogers–Satchell drift-independent estimator",
         {{"window", "int", "20", kWindow}},
         false},
        {"yang_zhang",
         "range",
         "Yang–Zhang estimator with overnight gaps",
         {{"window", "int", "20", kWindow}},
         false},
    };
    return methods;
}

// Matching is exact and case-sensitive; an empty text selects the squared return.
std::expected<Proxy, std::string> parse_proxy(std::string_view text) {
    if (text.empty() || text == "squared_return") return Proxy::SquaredReturn;
    if (text == "abs_return") return Proxy::AbsReturn;
    if (text == "log_r2") return Proxy::LogR2;
    return std::unexpected(fmt::format("The proxy {} is not known.", text));
}

// Runs the same recursion as fit_garch with gamma 0, also starting from the sample variance, so
// both agree on equal parameters. Nothing here guards the logarithm: the parameters must keep the
// variance positive.
double garch_loglik(std::span<const double> returns, double mu, double omega, double alpha,
                    double beta) {
    double var = variance(returns), ll = 0;
    double prev_e = 0;
    for (std::size_t t = 0; t < returns.size(); ++t) {
        // With omega 0.00001, alpha 0.05, beta 0.9, a last residual of 0.02 and variance 0.0004,
        // the next variance is 0.00001 + 0.00002 + 0.00036 = 0.00039.
        if (t > 0) var = omega + alpha * prev_e * prev_e + beta * var;
        const double e = returns[t] - mu;
        ll += -0.5 * (std::log(2 * std::numbers::pi) + std::log(var) + e * e / var);
        prev_e = e;
    }
    return ll;
}

// Maximises the likelihood by a derivative-free search over five parameters in the order mu,
// omega, alpha, beta, gamma. All three kinds share that layout, so one recursion and one result
// mapping serve them all.
std::expected<GarchFit, std::string> fit_garch(std::span<const double> r, GarchKind kind) {
    if (r.size() < 50) return std::unexpected("A GARCH fit needs at least 50 returns.");
    const double v0 = variance(r), m0 = mean(r);
    // Written as a negation so that a NaN variance is refused as well as zero.
    if (!(v0 > 0)) return std::unexpected("Constant prices have no volatility to model.");
    // Parameters: mu, omega (or its log for EGARCH), alpha, beta, gamma; the sample variance
    // starts the recursion, as is usual.
    auto run = [&](std::span<const double> x, std::vector<double>* out, double* next) {
        const double mu = x[0], omega = x[1], alpha = x[2], beta = x[3], gamma = x[4];
        double var = v0, ll = 0, prev_e = 0;
        constexpr double kAbsMean = 0.7978845608028654;  // E|z| of a standard normal
        // Runs one pass beyond the data: the last pass only updates the variance, which becomes
        // the one-step forecast, and breaks before r[t] would be read out of range.
        for (std::size_t t = 0; t <= r.size(); ++t) {
            if (t > 0) {
                if (kind == GarchKind::Egarch) {
                    // z is the last residual in units of its own σ, so it has to be taken before
                    // `var` is overwritten.
                    const double z = prev_e / std::sqrt(var);
                    var = std::exp(omega + alpha * (std::abs(z) - kAbsMean) + gamma * z +
                                   beta * std::log(var));
                } else {
                    // Only a negative last residual adds gamma to alpha, so a fall raises the next
                    // variance more than a rise of the same size.
                    const double neg = (kind == GarchKind::Gjr && prev_e < 0) ? gamma : 0.0;
                    var = omega + (alpha + neg) * prev_e * prev_e + beta * var;
                }
            }
            if (t == r.size()) break;
            // A hugely bad likelihood steers the search away from such parameters, where a NaN
            // could not be ordered against other values.
            if (!(var > 0) || !std::isfinite(var)) return -1e300;
            const double e = r[t] - mu;
            ll += -0.5 * (std::log(2 * std::numbers::pi) + std::log(var) + e * e / var);
            if (out) out->push_back(var);
            prev_e = e;
        }
        if (next) *next = var;
        return ll;
    };
    const double sd = std::sqrt(v0);
    std::vector<double> start, lower, upper;
    if (kind == GarchKind::Egarch) {
        // omega = 0.05 · log v0 with beta 0.95 puts the long-run log variance, omega / (1 − beta),
        // exactly at log v0.
        start = {m0, std::log(v0) * 0.05, 0.1, 0.95, 0.0};
        lower = {m0 - sd, -50.0, -1.0, -0.999, -1.0};
        upper = {m0 + sd, 50.0, 2.0, 0.999, 1.0};
    } else {
        // For plain GARCH the start has long-run variance 0.05 · v0 / (1 − 0.05 − 0.9) = v0, the
        // sample variance.
        start = {m0, v0 * 0.05, 0.05, 0.9, kind == GarchKind::Gjr ? 0.05 : 0.0};
        // A positive floor for omega with the other coefficients at 0 or more keeps every variance
        // of the recursion positive.
        lower = {m0 - sd, v0 * 1e-6, 0.0, 0.0, 0.0};
        // Plain GARCH gives gamma the bounds 0 and 0, which removes the asymmetry without a
        // separate parameter layout.
        upper = {m0 + sd, v0 * 10, 0.999, 0.999, kind == GarchKind::Gjr ? 0.999 : 0.0};
    }
    auto objective = [&](std::span<const double> x) {
        // Rejects parameters whose shocks would not die out. GJR counts half of gamma, as about
        // half the shocks are negative: 0.05 + 0.9 + 0.12 / 2 = 1.01 is refused. EGARCH needs only
        // its bounds on beta.
        if (kind == GarchKind::Garch && x[2] + x[3] >= 0.9999) return 1e300;
        if (kind == GarchKind::Gjr && x[2] + x[3] + x[4] / 2 >= 0.9999) return 1e300;
        return -run(x, nullptr, nullptr);
    };
    auto best = nelder_mead(objective, start, Box{lower, upper}, 5000, 1e-12);
    // One restart from the first optimum tightens fits that stopped in a flat valley.
    best = nelder_mead(objective, best.x, Box{lower, upper}, 5000, 1e-12);
    // The search vector starts with mu, but GarchFit starts with omega and holds mu fifth; the
    // value is negated back from the minimised objective.
    GarchFit fit{best.x[1], best.x[2], best.x[3], best.x[4], best.x[0], -best.value, {}, 0};
    // The search passes null outputs, so the variances are collected by one more run at the
    // optimum.
    run(best.x, &fit.variance, &fit.next_variance);
    return fit;
}

// Bars are checked before the method name, so bad prices are reported even for an unknown method.
// Errors come back as text from the first check that fails.
std::expected<VolatilityForecast, std::string> forecast_volatility(
    std::string_view method, std::span<const Bar> bars, int horizon, Proxy proxy,
    const boost::json::object& params) {
    if (horizon < 1) return std::unexpected("The horizon must be at least 1 bar.");
    for (const auto& b : bars)
        if (!(b.open > 0 && b.high > 0 && b.low > 0 && b.close > 0) || b.low > b.high)
            return std::unexpected(
                "Volatility needs positive prices with low ≤ high in every bar.");
    const auto r = log_returns(bars);
    if (r.size() < 10)
        return std::unexpected("At least 11 bars are needed for a volatility forecast.");
    // The limit is the number of returns, one fewer than the bars: 21 bars allow a window of at
    // most 20. A window that passes therefore also fits the bars themselves.
    auto window_of = [&](int fallback) -> std::expected<std::size_t, std::string> {
        auto w = int_param(params, "window", fallback, 2, 100'000);
        if (!w) return std::unexpected(w.error());
        if (static_cast<std::size_t>(*w) > r.size())
            return std::unexpected(
                fmt::format("The window of {} bars is longer than the history.", *w));
        return static_cast<std::size_t>(*w);
    };
    if (method == "rolling_std") {
        auto w = window_of(20);
        if (!w) return std::unexpected(w.error());
        const auto tail = std::span(r).last(*w);
        // The squared return uses the variance about the window's mean; the other proxies go
        // through proxy_mean, which leaves the mean in.
        return flat(proxy == Proxy::SquaredReturn ? variance(tail) : proxy_mean(tail, proxy),
                    horizon);
    }
    if (method == "ewma") {
        auto lambda = number_param(params, "lambda", 0.94, 0.5, 0.9999);
        if (!lambda) return std::unexpected(lambda.error());
        // The first return seeds the average, so it keeps weight λ^(n−1) and matters in short
        // histories. One step with λ 0.94, variance 0.0004 and a proxy of 0.0009 gives 0.000376 +
        // 0.000054 = 0.00043.
        double var = proxy_value(r[0], proxy);
        for (std::size_t t = 1; t < r.size(); ++t)
            var = *lambda * var + (1 - *lambda) * proxy_value(r[t], proxy);
        return flat(var, horizon);
    }
    if (method == "garch" || method == "gjr_garch" || method == "egarch") {
        const GarchKind kind = method == "garch"       ? GarchKind::Garch
                               : method == "gjr_garch" ? GarchKind::Gjr
                                                       : GarchKind::Egarch;
        auto fit = fit_garch(r, kind);
        if (!fit) return std::unexpected(fit.error());
        VolatilityForecast out{{}, 0};
        double total = 0;
        if (kind == GarchKind::Egarch) {
            // Log variance reverts geometrically to ω/(1−β); the mean path is taken in logs.
            const double long_run = fit->omega / (1 - fit->beta);
            double lv = std::log(fit->next_variance);
            for (int h = 0; h < horizon; ++h) {
                const double v = std::exp(lv);
                out.sigma_bar.push_back(std::sqrt(v));
                total += v;
                lv = long_run + fit->beta * (lv - long_run);
            }
        } else {
            // gamma counts half, as in the fit's stationarity limit; it is 0 for plain GARCH.
            const double persistence = fit->alpha + fit->beta + fit->gamma / 2;
            const double long_run = fit->omega / std::max(1 - persistence, 1e-12);
            // The first step is the fitted one-step variance, and later ones close in on the long
            // run: from 0.0004 with long run 0.0002 and persistence 0.95, the second step is
            // 0.00039.
            double v = fit->next_variance;
            for (int h = 0; h < horizon; ++h) {
                out.sigma_bar.push_back(std::sqrt(v));
                total += v;
                v = long_run + persistence * (v - long_run);
            }
        }
        out.horizon_sigma = std::sqrt(total);
        return out;
    }
    if (method == "har_rv") {
        auto s = int_param(params, "short", 1, 1, 1000);
        auto m = int_param(params, "medium", 5, 1, 1000);
        auto l = int_param(params, "long", 22, 1, 5000);
        if (!s || !m || !l) return std::unexpected(!s ? s.error() : !m ? m.error() : l.error());
        const std::size_t L = *l;
        // Leaves at least 30 regression rows: with a long average of 22, 52 returns from 53 bars
        // give 52 − 22 = 30.
        if (r.size() < L + 30)
            return std::unexpected(fmt::format("HAR needs at least {} bars.", L + 31));
        std::vector<double> v;
        for (double x : r) v.push_back(proxy_value(x, proxy));
        auto avg = [&](std::size_t end, std::size_t len) {
            double a = 0;
            for (std::size_t i = end + 1 - len; i <= end; ++i) a += v[i];
            return a / len;
        };
        const std::size_t rows = v.size() - L;
        Eigen::MatrixXd X(rows, 4);
        Eigen::VectorXd Y(rows);
        // Starts at the first index with L values behind it and stops one short of the end,
        // because each row's target is the value that follows it.
        for (std::size_t t = L - 1; t + 1 < v.size(); ++t) {
            const std::size_t i = t - (L - 1);
            X(i, 0) = 1;
            X(i, 1) = avg(t, *s);
            X(i, 2) = avg(t, *m);
            X(i, 3) = avg(t, L);
            Y(i) = v[t + 1];
        }
        // Column pivoting copes with dependent columns, such as two averages of equal length.
        const Eigen::VectorXd b = X.colPivHouseholderQr().solve(Y);
        VolatilityForecast out{{}, 0};
        double total = 0;
        for (int h = 0; h < horizon; ++h) {
            const std::size_t t = v.size() - 1;
            const double next =
                std::max(b(0) + b(1) * avg(t, *s) + b(2) * avg(t, *m) + b(3) * avg(t, L), 1e-20);
            // Each forecast joins the series, so the next step's averages are taken over it too.
            v.push_back(next);
            out.sigma_bar.push_back(std::sqrt(next));
            total += next;
        }
        out.horizon_sigma = std::sqrt(total);
        return out;
    }
    if (method == "parkinson" || method == "garman_klass" || method == "rogers_satchell" ||
        method == "yang_zhang") {
        auto w = window_of(20);
        if (!w) return std::unexpected(w.error());
        if (method == "yang_zhang" && *w < 3)
            return std::unexpected("Yang–Zhang needs a window of at least 3 bars.");
        return flat(range_variance(method, bars.last(*w)), horizon);
    }
    return std::unexpected(fmt::format("The volatility method {} is not known.", method));
}

}  // namespace brevant::engine::forecast
